#include "port/Ch341aUsb.h"
#include <chrono>
#include <thread>
#include <libusb.h>

namespace {
constexpr unsigned kTimeoutMs = 1000;

class LibusbCh341a : public Ch341aUsb {
public:
    explicit LibusbCh341a(libusb_context* context) : context_(context) {}
    ~LibusbCh341a() override
    {
        close();
        libusb_exit(context_);
    }

    std::vector<Ch341aDevice> list() override
    {
        std::vector<Ch341aDevice> found;
        libusb_device** devices = nullptr;
        const ssize_t count = libusb_get_device_list(context_, &devices);
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(devices[i], &descriptor) != 0)
                continue;
            if (descriptor.idVendor == ch341a::kVendor && descriptor.idProduct == ch341a::kProduct)
                found.push_back({libusb_get_bus_number(devices[i]), libusb_get_device_address(devices[i])});
        }
        if (count >= 0)
            libusb_free_device_list(devices, 1);
        return found;
    }

    Open open(const Ch341aDevice& wanted) override
    {
        close();
        libusb_device** devices = nullptr;
        const ssize_t count = libusb_get_device_list(context_, &devices);
        libusb_device* device = nullptr;
        for (ssize_t i = 0; i < count && !device; ++i) {
            if (libusb_get_bus_number(devices[i]) == wanted.bus
                && libusb_get_device_address(devices[i]) == wanted.address)
                device = devices[i];
        }
        int status = device ? libusb_open(device, &handle_) : LIBUSB_ERROR_NO_DEVICE;
        if (count >= 0)
            libusb_free_device_list(devices, 1);
        if (status == 0) {
            libusb_set_auto_detach_kernel_driver(handle_, 1);
            status = libusb_claim_interface(handle_, 0);
            if (status != 0) {
                libusb_close(handle_);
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
        libusb_release_interface(handle_, 0);
        libusb_close(handle_);
        handle_ = nullptr;
    }

    int bulkOut(const uint8_t* data, int length) override
    {
        return transfer(ch341a::kEndpointOut, const_cast<uint8_t*>(data), length);
    }

    int bulkIn(uint8_t* data, int capacity) override { return transfer(ch341a::kEndpointIn, data, capacity); }
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    int transfer(uint8_t endpoint, uint8_t* data, int length)
    {
        if (!handle_)
            return -1;
        int moved = 0;
        if (libusb_bulk_transfer(handle_, endpoint, data, length, &moved, kTimeoutMs) != 0)
            return -1;
        return moved;
    }

    libusb_context* context_;
    libusb_device_handle* handle_ = nullptr;
};
}

std::unique_ptr<Ch341aUsb> createLibusbCh341a(std::string& error)
{
    libusb_context* context = nullptr;
    const int status = libusb_init(&context);
    if (status != 0) {
        error = libusb_strerror(static_cast<libusb_error>(status));
        return nullptr;
    }
    return std::make_unique<LibusbCh341a>(context);
}
