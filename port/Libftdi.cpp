#include "port/Libftdi.h"
#include "port/RunTimeLibrary.h"
#include <dirent.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <ftdi.h>
#include <libusb.h>

const char* ftdiChipName(FtdiChip chip)
{
    switch (chip) {
    case FtdiChip::FT232H: return "FT232H";
    case FtdiChip::FT2232H: return "FT2232H";
    case FtdiChip::FT4232H: return "FT4232H";
    case FtdiChip::FT232R: return "FT232R";
    case FtdiChip::FT231X: return "FT231X";
    case FtdiChip::FT2232C: return "FT2232C";
    case FtdiChip::FT230X: return "FT230X";
    }
    return "FTDI";
}

namespace {
// libftdi1's functions (and the two of libusb it leaves to the caller),
// from the libraries opened at run time.
struct Functions {
    void* library = nullptr;
    void* usb = nullptr;
    decltype(&::ftdi_new) ftdi_new = nullptr;
    decltype(&::ftdi_free) ftdi_free = nullptr;
    decltype(&::ftdi_set_interface) set_interface = nullptr;
    decltype(&::ftdi_usb_find_all) find_all = nullptr;
    decltype(&::ftdi_list_free) list_free = nullptr;
    decltype(&::ftdi_usb_open_dev) open_dev = nullptr;
    decltype(&::ftdi_usb_close) usb_close = nullptr;
    decltype(&::ftdi_set_bitmode) set_bitmode = nullptr;
    decltype(&::ftdi_set_baudrate) set_baudrate = nullptr;
    decltype(&::ftdi_set_latency_timer) set_latency_timer = nullptr;
    decltype(&::ftdi_tcioflush) tcioflush = nullptr;
    // libftdi 1.4 and older have only this one (deprecated since 1.5).
    int (*purge_buffers)(ftdi_context*) = nullptr;
    decltype(&::ftdi_write_data) write_data = nullptr;
    decltype(&::ftdi_read_data) read_data = nullptr;
    decltype(&::libusb_get_bus_number) bus_number = nullptr;
    decltype(&::libusb_get_device_address) device_address = nullptr;

    void unload()
    {
        if (library)
            dlclose(library);
        if (usb)
            dlclose(usb);
        library = usb = nullptr;
    }

    bool load(const char* name, std::string& error)
    {
        library = runtimelibrary::open(name, error);
        usb = library ? runtimelibrary::open("libusb-1.0.so.0", error) : nullptr;
        if (!library || !usb) {
            unload();
            return false;
        }
        runtimelibrary::Resolver resolve(library, name, error);
        resolve(ftdi_new, "ftdi_new");
        resolve(ftdi_free, "ftdi_free");
        resolve(set_interface, "ftdi_set_interface");
        resolve(find_all, "ftdi_usb_find_all");
        resolve(list_free, "ftdi_list_free");
        resolve(open_dev, "ftdi_usb_open_dev");
        resolve(usb_close, "ftdi_usb_close");
        resolve(set_bitmode, "ftdi_set_bitmode");
        resolve(set_baudrate, "ftdi_set_baudrate");
        resolve(set_latency_timer, "ftdi_set_latency_timer");
        resolve.optional(tcioflush, "ftdi_tcioflush");
        if (!tcioflush)
            resolve(purge_buffers, "ftdi_usb_purge_buffers");
        resolve(write_data, "ftdi_write_data");
        resolve(read_data, "ftdi_read_data");
        runtimelibrary::Resolver resolveUsb(usb, "libusb-1.0.so.0", error);
        if (resolve.complete()) {
            resolveUsb(bus_number, "libusb_get_bus_number");
            resolveUsb(device_address, "libusb_get_device_address");
        }
        if (!resolve.complete() || !resolveUsb.complete())
            unload();
        return resolve.complete() && resolveUsb.complete();
    }
};

// By product id, and by bcdDevice where one id covers two chips, as
// libftdi tells them apart: 0x0500 is the FT2232C/D, 0x0700 the FT2232H.
// The FT-X chips share one product id and one bcdDevice: the FT230X names
// itself in its product string ("FT230X Basic UART" as it leaves FTDI).
FtdiChip chipOf(unsigned product, unsigned bcdDevice, const std::string& name)
{
    switch (product) {
    case 0x6015: return name.rfind("FT230X", 0) == 0 ? FtdiChip::FT230X : FtdiChip::FT231X;
    case 0x6014: return FtdiChip::FT232H;
    case 0x6010: return bcdDevice == 0x0500 ? FtdiChip::FT2232C : FtdiChip::FT2232H;
    case 0x6011: return FtdiChip::FT4232H;
    default: return FtdiChip::FT232R;
    }
}

std::string firstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}
}

// The kernel's record of every USB device: the chips are listed without
// being opened, so a serial adapter in use elsewhere is left alone.
std::vector<FtdiDevice> listFtdiFromSysfs(const std::string& devicesFolder)
{
    std::vector<FtdiDevice> found;
    const std::string root = devicesFolder + "/";
    DIR* dir = opendir(root.c_str());
    if (!dir)
        return found;
    while (const dirent* entry = readdir(dir)) {
        const std::string path = root + entry->d_name + "/";
        if (entry->d_name[0] == '.'
            || std::strtoul(firstLine(path + "idVendor").c_str(), nullptr, 16) != ftdiids::kVendor)
            continue;
        const unsigned product = static_cast<unsigned>(
            std::strtoul(firstLine(path + "idProduct").c_str(), nullptr, 16));
        bool known = false;
        for (uint16_t p : ftdiids::kProducts)
            known = known || p == product;
        if (!known)
            continue;
        FtdiDevice device;
        device.chip = chipOf(product,
                             static_cast<unsigned>(std::strtoul(firstLine(path + "bcdDevice").c_str(), nullptr, 16)),
                             firstLine(path + "product"));
        device.serial = firstLine(path + "serial");
        device.bus = std::atoi(firstLine(path + "busnum").c_str());
        device.address = std::atoi(firstLine(path + "devnum").c_str());
        found.push_back(device);
    }
    closedir(dir);
    return found;
}

namespace {
class RealLibftdi : public Libftdi {
public:
    explicit RealLibftdi(std::string library) : library_(std::move(library)) {}
    ~RealLibftdi() override
    {
        close();
        if (context_)
            f_.ftdi_free(context_);
        f_.unload();
    }

    std::vector<FtdiDevice> list() override { return listFtdiFromSysfs(); }

    Open open(const FtdiDevice& wanted) override
    {
        close();
        if (!load())
            return Open::NoLibrary;
        for (uint16_t product : ftdiids::kProducts) {
            ftdi_device_list* devices = nullptr;
            if (f_.find_all(context_, &devices, ftdiids::kVendor, product) < 0)
                continue;
            libusb_device* device = nullptr;
            for (ftdi_device_list* d = devices; d && !device; d = d->next)
                if (f_.bus_number(d->dev) == wanted.bus && f_.device_address(d->dev) == wanted.address)
                    device = d->dev;
            int status = 1;
            if (device) {
                f_.set_interface(context_, INTERFACE_A);
                // ftdi_sio lets go now and takes the chip back at close.
                context_->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
                status = f_.open_dev(context_, device);
            }
            f_.list_free(&devices);
            if (status == 1)
                continue;
            switch (status) {
            case 0: open_ = true; return Open::Ok;
            case -4: return Open::Denied; // libusb_open refused: the device node is not ours
            case -5:
                return Open::Busy; // the interface is claimed elsewhere
            // Detaching ftdi_sio was refused for want of permission, then the
            // configuration could not be set.
            case -8: return Open::Denied;
            case -11: return Open::KernelDriver; // ftdi_sio could not be detached
            default: return Open::Failed;
            }
        }
        return Open::NoDevice;
    }

    void close() override
    {
        if (!open_)
            return;
        f_.set_bitmode(context_, 0, BITMODE_RESET);
        f_.usb_close(context_);
        open_ = false;
    }

    bool setBitmode(uint8_t outputs, uint8_t mode) override
    {
        return open_ && f_.set_bitmode(context_, outputs, mode) == 0;
    }
    bool setBaudrate(int baudrate) override { return open_ && f_.set_baudrate(context_, baudrate) == 0; }
    bool setLatencyTimer(uint8_t ms) override { return open_ && f_.set_latency_timer(context_, ms) == 0; }
    bool purge() override { return open_ && (f_.tcioflush ? f_.tcioflush(context_) : f_.purge_buffers(context_)) == 0; }
    int write(const uint8_t* data, int length) override
    {
        if (!open_)
            return -1;
        const int moved = f_.write_data(context_, data, length);
        return moved < 0 ? -1 : moved;
    }
    int read(uint8_t* data, int capacity) override
    {
        if (!open_)
            return -1;
        const int moved = f_.read_data(context_, data, capacity);
        return moved < 0 ? -1 : moved;
    }
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    std::string loadError() const override { return error_; }

private:
    // The library is loaded when a board is first opened: listing needs none.
    bool load()
    {
        if (context_)
            return true;
        if (!error_.empty())
            return false;
        if (f_.load(library_.c_str(), error_)) {
            context_ = f_.ftdi_new();
            if (!context_) {
                error_ = "ftdi_new a échoué";
                f_.unload();
            }
        }
        return context_ != nullptr;
    }

    std::string library_;
    std::string error_;
    Functions f_;
    ftdi_context* context_ = nullptr;
    bool open_ = false;
};
}

std::unique_ptr<Libftdi> createLibftdi(const char* library)
{
    return std::make_unique<RealLibftdi>(library);
}
