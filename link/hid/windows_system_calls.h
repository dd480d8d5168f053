// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every call the Windows backend makes into the system, behind one interface: the backend's logic
// (device identity, capabilities, hearing of changes) runs the same over the real calls and over
// a fake, which is how it is tested where no HID device can be had (Wine lists none).
#include <windows.h>
// after windows.h
#include <cfgmgr32.h>
#include <devpropdef.h>
// MinGW-w64's HID headers declare their functions without C linkage. hidsdi.h brings hidpi.h.
extern "C" {
#include <hidsdi.h>
}
#include <hidapi.h>

#include <memory>

#include "link/hid/hid_backend.h"

namespace vmd {

class WindowsSystemCalls {
 public:
  virtual ~WindowsSystemCalls() = default;

  // hidapi: init, exit, the list of HID devices it can open for querying, and opening one.
  virtual void HidapiInit() = 0;
  virtual void HidapiExit() = 0;
  virtual hid_device_info* HidapiEnumerate() = 0;
  virtual void HidapiFreeEnumeration(hid_device_info* list) = 0;
  virtual std::unique_ptr<HidConnection> HidapiOpen(const std::string& path) = 0;

  // The configuration manager (cfgmgr32), with the signatures of the functions of that name.
  virtual CONFIGRET GetDeviceInterfaceProperty(LPCWSTR interfacePath, const DEVPROPKEY* key,
                                               DEVPROPTYPE* type, PBYTE buffer, PULONG size) = 0;
  virtual CONFIGRET LocateDevNode(PDEVINST node, DEVINSTID_W instanceId) = 0;
  virtual CONFIGRET GetDevNodeProperty(DEVINST node, const DEVPROPKEY* key, DEVPROPTYPE* type,
                                       PBYTE buffer, PULONG size) = 0;

  // Files and the HID interface (hid.dll).
  // CreateFileW for querying only: no access, shared for reading and writing, existing file.
  virtual HANDLE OpenForQuery(LPCWSTR path) = 0;
  virtual BOOL CloseHandle(HANDLE handle) = 0;
  virtual BOOLEAN GetPreparsedData(HANDLE handle, PHIDP_PREPARSED_DATA* data) = 0;
  virtual NTSTATUS GetCaps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps) = 0;
  virtual NTSTATUS GetValueCaps(HIDP_REPORT_TYPE type, PHIDP_VALUE_CAPS caps, PUSHORT length,
                                PHIDP_PREPARSED_DATA data) = 0;
  virtual NTSTATUS GetButtonCaps(HIDP_REPORT_TYPE type, PHIDP_BUTTON_CAPS caps, PUSHORT length,
                                 PHIDP_PREPARSED_DATA data) = 0;
  virtual BOOLEAN FreePreparsedData(PHIDP_PREPARSED_DATA data) = 0;
};

// The system's own calls.
std::unique_ptr<WindowsSystemCalls> CreateRealWindowsSystemCalls();

// The Windows backend over `calls`.
std::unique_ptr<HidBackend> CreateWindowsHidBackend(std::unique_ptr<WindowsSystemCalls> calls);

}  // namespace vmd
