// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows backend's system calls, passed straight through.
#include "link/hid/windows_system_calls.h"

#include "link/hid/hidapi_connection.h"

// MinGW-w64 (up to version 10 at least) leaves this cfgmgr32 function undeclared, though its
// import library has it; the declaration is the Windows SDK's.
#ifdef __MINGW32__
extern "C" CMAPI CONFIGRET WINAPI CM_Get_Device_Interface_PropertyW(
    LPCWSTR pszDeviceInterface, const DEVPROPKEY* PropertyKey, DEVPROPTYPE* PropertyType,
    PBYTE PropertyBuffer, PULONG PropertyBufferSize, ULONG ulFlags);
#endif

namespace vmd {
namespace {

// Forwards each WindowsSystemCalls method straight to the system function it is named after, in
// hidapi, cfgmgr32, kernel32 or hid.dll. It adds only fixed arguments such as flags and match
// filters, and it keeps no state of its own. The Windows backend calls these in pairs that the
// caller must balance: init with exit, enumerate with free, open with close, and get preparsed
// data with free.
class RealWindowsSystemCalls : public WindowsSystemCalls {
 public:
  void HidapiInit() override { hid_init(); }
  void HidapiExit() override { hid_exit(); }
  // With vendor and product ID both 0, hidapi lists every HID device; the caller hands the list
  // back through HidapiFreeEnumeration.
  hid_device_info* HidapiEnumerate() override { return hid_enumerate(0, 0); }
  void HidapiFreeEnumeration(hid_device_info* list) override { hid_free_enumeration(list); }
  std::unique_ptr<HidConnection> HidapiOpen(const std::string& path) override {
    return HidapiConnection::Open(path);
  }

  CONFIGRET GetDeviceInterfaceProperty(LPCWSTR interfacePath, const DEVPROPKEY* key,
                                       DEVPROPTYPE* type, PBYTE buffer, PULONG size) override {
    // The trailing flags argument of the cfgmgr32 call is always passed as 0.
    return CM_Get_Device_Interface_PropertyW(interfacePath, key, type, buffer, size, 0);
  }
  CONFIGRET LocateDevNode(PDEVINST node, DEVINSTID_W instanceId) override {
    // CM_LOCATE_DEVNODE_NORMAL asks for a device node that is present, not one left behind by an
    // unplugged device.
    return CM_Locate_DevNodeW(node, instanceId, CM_LOCATE_DEVNODE_NORMAL);
  }
  CONFIGRET GetDevNodeProperty(DEVINST node, const DEVPROPKEY* key, DEVPROPTYPE* type, PBYTE buffer,
                               PULONG size) override {
    return CM_Get_DevNode_PropertyW(node, key, type, buffer, size, 0);
  }

  HANDLE OpenForQuery(LPCWSTR path) override {
    // Desired access 0 requests no read or write rights, so the handle serves only for queries.
    // The share flags let the open succeed while other programs hold the device.
    return CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  }
  // The global qualifier calls the system function; without it this member would call itself.
  BOOL CloseHandle(HANDLE handle) override { return ::CloseHandle(handle); }
  // Data obtained here must be released through FreePreparsedData.
  BOOLEAN GetPreparsedData(HANDLE handle, PHIDP_PREPARSED_DATA* data) override {
    return ::HidD_GetPreparsedData(handle, data);
  }
  NTSTATUS GetCaps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps) override {
    return ::HidP_GetCaps(data, caps);
  }
  NTSTATUS GetValueCaps(HIDP_REPORT_TYPE type, PHIDP_VALUE_CAPS caps, PUSHORT length,
                        PHIDP_PREPARSED_DATA data) override {
    return ::HidP_GetValueCaps(type, caps, length, data);
  }
  NTSTATUS GetButtonCaps(HIDP_REPORT_TYPE type, PHIDP_BUTTON_CAPS caps, PUSHORT length,
                         PHIDP_PREPARSED_DATA data) override {
    return ::HidP_GetButtonCaps(type, caps, length, data);
  }
  BOOLEAN FreePreparsedData(PHIDP_PREPARSED_DATA data) override {
    return ::HidD_FreePreparsedData(data);
  }
};

}  // namespace

std::unique_ptr<WindowsSystemCalls> CreateRealWindowsSystemCalls() {
  return std::make_unique<RealWindowsSystemCalls>();
}

}  // namespace vmd
