// Closing the port once the reader stops being served.
#include "orvioxl3.h"
#include "port_requests.h"

// Runs at passive level on a system worker thread; its parameter is the device object.
void ReaderClosePortWorker(PVOID parameter) {
    auto* deviceObject = static_cast<PDEVICE_OBJECT>(parameter);
    auto* ext = static_cast<PDEVICE_EXTENSION>(deviceObject->DeviceExtension);
    IoSetDeviceInterfaceState(&ext->InterfaceName, FALSE);
    SendPortFileRequest(deviceObject, IRP_MJ_CLOSE);
    KeSetEvent(&ext->PortClosedEvent, IO_NO_INCREMENT, FALSE);
}
