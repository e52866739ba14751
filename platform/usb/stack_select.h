// The USB stack in use: libusb, or the module QXFF_USB_BACKEND names.
// Private to the platform library.
#pragma once

#include "usb/usbstack.h"

namespace qx::usb {

// Never null: a backend module that cannot be loaded, or lacks
// QxUsbGetStack, gives a stack with no devices (a line on standard error,
// once a name, says why).
Stack& CurrentStack();

// The libusb stack (platform/usb/libusb_stack.cpp).
Stack& LibusbStack();

}  // namespace qx::usb
