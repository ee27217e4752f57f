#include "port/Ch341aUsb.h"
#include "port/RunTimeLibrary.h"
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>
#include <libusb.h>

namespace {
constexpr unsigned kTimeoutMs = 1000;
// Stale answers come at once or not at all.
constexpr unsigned kDrainTimeoutMs = 20;

// libusb's functions, from the library opened at run time.
struct Libusb {
    void* library = nullptr;
    decltype(&::libusb_init) init = nullptr;
    decltype(&::libusb_exit) exit = nullptr;
    decltype(&::libusb_strerror) strerror = nullptr;
    decltype(&::libusb_get_device_list) get_device_list = nullptr;
    decltype(&::libusb_free_device_list) free_device_list = nullptr;
    decltype(&::libusb_get_device_descriptor) get_device_descriptor = nullptr;
    decltype(&::libusb_get_bus_number) get_bus_number = nullptr;
    decltype(&::libusb_get_device_address) get_device_address = nullptr;
    decltype(&::libusb_open) open = nullptr;
    decltype(&::libusb_close) close = nullptr;
    decltype(&::libusb_set_auto_detach_kernel_driver) set_auto_detach_kernel_driver = nullptr;
    decltype(&::libusb_claim_interface) claim_interface = nullptr;
    decltype(&::libusb_release_interface) release_interface = nullptr;
    decltype(&::libusb_bulk_transfer) bulk_transfer = nullptr;
    decltype(&::libusb_alloc_transfer) alloc_transfer = nullptr;
    decltype(&::libusb_free_transfer) free_transfer = nullptr;
    decltype(&::libusb_submit_transfer) submit_transfer = nullptr;
    decltype(&::libusb_cancel_transfer) cancel_transfer = nullptr;
    decltype(&::libusb_handle_events_completed) handle_events_completed = nullptr;

    // False with the reason in `error` when the library or one of its
    // functions is missing.
    bool load(const char* name, std::string& error)
    {
        library = runtimelibrary::open(name, error);
        if (!library)
            return false;
        runtimelibrary::Resolver resolve(library, name, error);
        resolve(init, "libusb_init");
        resolve(exit, "libusb_exit");
        resolve(strerror, "libusb_strerror");
        resolve(get_device_list, "libusb_get_device_list");
        resolve(free_device_list, "libusb_free_device_list");
        resolve(get_device_descriptor, "libusb_get_device_descriptor");
        resolve(get_bus_number, "libusb_get_bus_number");
        resolve(get_device_address, "libusb_get_device_address");
        resolve(open, "libusb_open");
        resolve(close, "libusb_close");
        resolve(set_auto_detach_kernel_driver, "libusb_set_auto_detach_kernel_driver");
        resolve(claim_interface, "libusb_claim_interface");
        resolve(release_interface, "libusb_release_interface");
        resolve(bulk_transfer, "libusb_bulk_transfer");
        resolve(alloc_transfer, "libusb_alloc_transfer");
        resolve(free_transfer, "libusb_free_transfer");
        resolve(submit_transfer, "libusb_submit_transfer");
        resolve(cancel_transfer, "libusb_cancel_transfer");
        resolve(handle_events_completed, "libusb_handle_events_completed");
        if (!resolve.complete()) {
            dlclose(library);
            library = nullptr;
        }
        return resolve.complete();
    }
};

class LibusbCh341a : public UsbBulk {
public:
    LibusbCh341a(const Libusb& usb, libusb_context* context) : usb_(usb), context_(context) {}
    ~LibusbCh341a() override
    {
        close();
        usb_.exit(context_);
        dlclose(usb_.library);
    }

    std::vector<UsbDevice> list() override
    {
        std::vector<UsbDevice> found;
        libusb_device** devices = nullptr;
        const ssize_t count = usb_.get_device_list(context_, &devices);
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            if (usb_.get_device_descriptor(devices[i], &descriptor) != 0)
                continue;
            const UsbModel* model = usbModel(descriptor.idVendor, descriptor.idProduct);
            if (!model || descriptor.idVendor != ch341a::kVendor)
                continue;
            // The CH341A has no serial number string: the bus and address tell one from another.
            UsbDevice device;
            device.kind = model->kind;
            device.bus = usb_.get_bus_number(devices[i]);
            device.address = usb_.get_device_address(devices[i]);
            device.vendor = descriptor.idVendor;
            device.product = descriptor.idProduct;
            device.programs = model->programs;
            found.push_back(device);
        }
        if (count >= 0)
            usb_.free_device_list(devices, 1);
        return found;
    }

    Open open(const UsbDevice& wanted) override
    {
        close();
        libusb_device** devices = nullptr;
        const ssize_t count = usb_.get_device_list(context_, &devices);
        libusb_device* device = nullptr;
        for (ssize_t i = 0; i < count && !device; ++i) {
            if (usb_.get_bus_number(devices[i]) == wanted.bus && usb_.get_device_address(devices[i]) == wanted.address)
                device = devices[i];
        }
        int status = device ? usb_.open(device, &handle_) : LIBUSB_ERROR_NO_DEVICE;
        if (count >= 0)
            usb_.free_device_list(devices, 1);
        if (status == 0) {
            usb_.set_auto_detach_kernel_driver(handle_, 1);
            status = usb_.claim_interface(handle_, 0);
            if (status != 0) {
                usb_.close(handle_);
                handle_ = nullptr;
            }
        } else {
            handle_ = nullptr;
        }
        switch (status) {
        case 0: return Open::Ok;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND: return Open::NoDevice;
        case LIBUSB_ERROR_ACCESS: return Open::Denied;
        case LIBUSB_ERROR_BUSY: return Open::Busy;
        default: return Open::Failed;
        }
    }

    void close() override
    {
        if (!handle_)
            return;
        usb_.release_interface(handle_, 0);
        usb_.close(handle_);
        handle_ = nullptr;
    }

    int bulkOut(const uint8_t* data, int length) override
    {
        return transfer(ch341a::kEndpointOut, const_cast<uint8_t*>(data), length);
    }

    int bulkIn(uint8_t* data, int capacity) override { return transfer(ch341a::kEndpointIn, data, capacity); }

    int drain() override
    {
        if (!handle_)
            return 0;
        int thrown = 0;
        uint8_t buffer[ch341a::kPacket];
        // A bounded number of packets: a device that never stops talking is not drained for ever.
        for (int i = 0; i < 64; ++i) {
            int moved = 0;
            if (usb_.bulk_transfer(handle_, ch341a::kEndpointIn, buffer, sizeof buffer, &moved, kDrainTimeoutMs) != 0
                || moved == 0)
                break;
            thrown += moved;
        }
        return thrown;
    }

    // libusb's asynchronous transfers, as public drivers for this chip use
    // them: up to `inFlight` submitted, the next one submitted as each ends.
    bool transfers(Transfer* list, size_t count, int inFlight) override
    {
        if (!handle_)
            return false;
        struct Slot {
            libusb_transfer* transfer = nullptr;
            size_t index = 0;
            bool busy = false;
            int done = 0;
        };
        std::vector<Slot> slots(static_cast<size_t>(std::max(1, inFlight)));
        auto callback = [](libusb_transfer* t) { *static_cast<int*>(t->user_data) = 1; };
        bool ok = true;
        for (Slot& slot : slots)
            ok = (slot.transfer = usb_.alloc_transfer(0)) != nullptr && ok;
        std::vector<char> done(count, 0);
        size_t next = 0;
        size_t finished = 0;
        while (ok && finished < count) {
            for (Slot& slot : slots) {
                if (slot.busy || next >= count)
                    continue;
                Transfer& x = list[next];
                const bool in = x.in != nullptr;
                slot.done = 0;
                libusb_fill_bulk_transfer(slot.transfer, handle_, in ? ch341a::kEndpointIn : ch341a::kEndpointOut,
                                          in ? x.in : const_cast<uint8_t*>(x.out), x.length, callback, &slot.done,
                                          kTimeoutMs);
                if (usb_.submit_transfer(slot.transfer) != 0) {
                    ok = false;
                    break;
                }
                slot.busy = true;
                slot.index = next++;
            }
            if (!ok)
                break;
            usb_.handle_events_completed(context_, nullptr);
            for (Slot& slot : slots) {
                if (!slot.busy || slot.done == 0)
                    continue;
                slot.busy = false;
                Transfer& x = list[slot.index];
                x.moved = slot.transfer->status == LIBUSB_TRANSFER_COMPLETED ? slot.transfer->actual_length : -1;
                done[slot.index] = 1;
                if (x.moved < 0)
                    ok = false;
            }
            while (finished < count && done[finished])
                ++finished;
        }
        // Whatever is still in flight is cancelled and waited for before its memory goes.
        for (Slot& slot : slots)
            if (slot.busy && slot.done == 0)
                usb_.cancel_transfer(slot.transfer);
        for (Slot& slot : slots)
            while (slot.busy && slot.done == 0)
                usb_.handle_events_completed(context_, &slot.done);
        for (Slot& slot : slots)
            if (slot.transfer)
                usb_.free_transfer(slot.transfer);
        return ok && finished == count;
    }
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    int transfer(uint8_t endpoint, uint8_t* data, int length)
    {
        if (!handle_)
            return -1;
        int moved = 0;
        if (usb_.bulk_transfer(handle_, endpoint, data, length, &moved, kTimeoutMs) != 0)
            return -1;
        return moved;
    }

    Libusb usb_;
    libusb_context* context_;
    libusb_device_handle* handle_ = nullptr;
};
}

std::unique_ptr<UsbBulk> createLibusbCh341a(std::string& error, const char* library)
{
    Libusb usb;
    if (!usb.load(library, error))
        return nullptr;
    libusb_context* context = nullptr;
    const int status = usb.init(&context);
    if (status != 0) {
        error = usb.strerror(static_cast<libusb_error>(status));
        dlclose(usb.library);
        return nullptr;
    }
    return std::make_unique<LibusbCh341a>(usb, context);
}

bool UsbBulk::transfers(Transfer* list, size_t count, int /*inFlight*/)
{
    for (size_t i = 0; i < count; ++i) {
        Transfer& t = list[i];
        t.moved = t.in ? bulkIn(t.in, t.length) : bulkOut(t.out, t.length);
        if (t.moved < 0)
            return false;
    }
    return true;
}
