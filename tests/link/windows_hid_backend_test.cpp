// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows backend over a fake of the system calls it makes (Wine lists no HID devices): the
// devices hidapi lists, each known by its device instance and the time it last arrived; the
// capabilities, with every handle and preparsed data given back whatever fails; and the
// device-change broadcast heard through Qt's own message loop.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/driver_interfaces.h"
#include "link/hid/windows_system_calls.h"
// after windows.h
#include <dbt.h>
#include <devpkey.h>

#include "tests/support/event_loop.h"

namespace vmd {
namespace {

using testing::ProcessPosted;
using testing::SpinUntil;

// What the fake system holds, shared with the test after the backend took the fake.
struct FakeSystem {
  // One entry of the fake hidapi list. HidapiEnumerate turns each entry into a node in the same
  // order, and duplicates are kept.
  struct Listed {
    std::string path;
    unsigned short vendorId = 0;
    unsigned short productId = 0;
    std::wstring product;
    std::wstring serial;
    // When false, product_string is left null. An empty serial likewise leaves serial_number null.
    bool hasProduct = true;
  };
  std::vector<Listed> listed;

  // Interface path -> its device instance property: the value, its type and the size stated.
  struct InstanceProperty {
    std::wstring value;
    DEVPROPTYPE type = DEVPROP_TYPE_STRING;
    bool unterminated = false;  // fills the whole buffer without a terminating zero
  };
  // Keyed by the wide interface path, as GetDeviceInterfaceProperty receives it.
  std::map<std::wstring, InstanceProperty> instances;
  std::set<std::wstring> unlocatable;  // instances CM_Locate_DevNodeW does not find
  // Instance -> last arrival date.
  struct Arrival {
    // Split into the low and high halves of a FILETIME. `type` and `size` are what the fake
    // reports back, so a test can state a wrong type or a wrong size.
    unsigned long long time = 0;
    DEVPROPTYPE type = DEVPROP_TYPE_FILETIME;
    ULONG size = sizeof(FILETIME);
  };
  // LocateDevNode finds only instances that have an entry here, so an instance without an arrival
  // cannot be located.
  std::map<std::wstring, Arrival> arrivals;
  // Instance -> the container ID of its physical device, and the type the property states.
  struct Container {
    GUID id{};
    // The type reported with the container ID; a type other than GUID lets a test state an odd
    // property.
    DEVPROPTYPE type = DEVPROP_TYPE_GUID;
  };
  std::map<std::wstring, Container> containers;

  // Path -> the capabilities HidP_GetCaps reports; no entry: the device cannot be opened.
  struct Caps {
    USHORT input = 0;
    USHORT output = 0;
    // GetPreparsedData fails for this path.
    bool preparsedFails = false;
    // GetCaps fails after preparsed data was handed out, so that data must still be freed.
    bool capsFail = false;
    USAGE usagePage = 0;
    std::vector<UCHAR> inputValueIds = {};  // the report ID of each value capability
    std::vector<UCHAR> outputValueIds = {};
    std::vector<UCHAR> featureButtonIds = {};  // of each button capability of the feature reports
  };
  std::map<std::wstring, Caps> caps;

  // Counts that the tests compare: hidapi start and end, and enumerations against the lists freed.
  int inits = 0;
  int exits = 0;
  int enumerations = 0;
  int enumerationsFreed = 0;
  // What is still held out. Both sets empty after ReadCaps means every handle and every preparsed
  // data was given back.
  std::set<HANDLE> openHandles;
  std::set<PHIDP_PREPARSED_DATA> livePreparsed;
  std::vector<std::wstring> queried;  // paths passed to CM_Get_Device_Interface_PropertyW
};

class FakeCalls : public WindowsSystemCalls {
 public:
  explicit FakeCalls(std::shared_ptr<FakeSystem> system) : system_(std::move(system)) {}

  void HidapiInit() override { ++system_->inits; }
  void HidapiExit() override { ++system_->exits; }

  // Appends through a pointer to the last `next` field, which keeps the list in the order of
  // `listed`.
  hid_device_info* HidapiEnumerate() override {
    ++system_->enumerations;
    hid_device_info* head = nullptr;
    hid_device_info** tail = &head;
    for (const FakeSystem::Listed& entry : system_->listed) {
      auto* info = new hid_device_info{};
      info->path = new char[entry.path.size() + 1];
      std::memcpy(info->path, entry.path.c_str(), entry.path.size() + 1);
      info->vendor_id = entry.vendorId;
      info->product_id = entry.productId;
      if (entry.hasProduct) info->product_string = Copy(entry.product);
      if (!entry.serial.empty()) info->serial_number = Copy(entry.serial);
      *tail = info;
      tail = &info->next;
    }
    return head;
  }

  // Frees each node and its strings, matching the new and new[] calls of HidapiEnumerate. A
  // missing product or serial is null, and delete[] on null does nothing.
  void HidapiFreeEnumeration(hid_device_info* list) override {
    ++system_->enumerationsFreed;
    while (list != nullptr) {
      hid_device_info* const next = list->next;
      delete[] list->path;
      delete[] list->product_string;
      delete[] list->serial_number;
      delete list;
      list = next;
    }
  }

  // Opening always fails; these tests only scan and read capabilities.
  std::unique_ptr<HidConnection> HidapiOpen(const std::string&) override { return nullptr; }

  // Only the instance ID property is answered. Every queried path is recorded, even when the
  // answer is a failure.
  CONFIGRET GetDeviceInterfaceProperty(LPCWSTR interfacePath, const DEVPROPKEY* key,
                                       DEVPROPTYPE* type, PBYTE buffer, PULONG size) override {
    system_->queried.emplace_back(interfacePath);
    if (!IsEqualDevPropKey(*key, DEVPKEY_Device_InstanceId)) return CR_INVALID_PROPERTY;
    const auto found = system_->instances.find(interfacePath);
    if (found == system_->instances.end()) return CR_NO_SUCH_DEVICE_INTERFACE;
    const FakeSystem::InstanceProperty& property = found->second;
    *type = property.type;
    auto* out = reinterpret_cast<wchar_t*>(buffer);
    // The caller's buffer size is given in bytes; this is the same size counted in wide
    // characters.
    const std::size_t capacity = *size / sizeof(wchar_t);
    // Fills every character of the buffer, reports success and leaves *size as it was, so the
    // reply has no terminating zero anywhere.
    if (property.unterminated) {
      for (std::size_t i = 0; i < capacity; ++i) out[i] = L'X';
      return CR_SUCCESS;
    }
    const std::size_t needed = property.value.size() + 1;
    *size = static_cast<ULONG>(needed * sizeof(wchar_t));
    if (needed > capacity) return CR_BUFFER_SMALL;
    std::wmemcpy(out, property.value.c_str(), needed);
    return CR_SUCCESS;
  }

  CONFIGRET LocateDevNode(PDEVINST node, DEVINSTID_W instanceId) override {
    const std::wstring id(instanceId);
    if (system_->unlocatable.contains(id) || !system_->arrivals.contains(id))
      return CR_NO_SUCH_DEVNODE;
    // A device node is a 1-based index into nodes_, so 0 is never handed out. Each call appends,
    // even for the same instance.
    nodes_.push_back(id);
    *node = static_cast<DEVINST>(nodes_.size());
    return CR_SUCCESS;
  }

  CONFIGRET GetDevNodeProperty(DEVINST node, const DEVPROPKEY* key, DEVPROPTYPE* type, PBYTE buffer,
                               PULONG size) override {
    // Rejects 0 and any number never handed out.
    if (node == 0 || node > nodes_.size()) return CR_INVALID_DEVNODE;
    const std::wstring& instance = nodes_[node - 1];
    if (IsEqualDevPropKey(*key, DEVPKEY_Device_ContainerId)) {
      const auto found = system_->containers.find(instance);
      if (found == system_->containers.end()) return CR_NO_SUCH_VALUE;
      if (*size < sizeof(GUID)) return CR_BUFFER_SMALL;
      *type = found->second.type;
      std::memcpy(buffer, &found->second.id, sizeof(GUID));
      *size = sizeof(GUID);
      return CR_SUCCESS;
    }
    if (!IsEqualDevPropKey(*key, DEVPKEY_Device_LastArrivalDate)) return CR_INVALID_PROPERTY;
    // at() cannot miss, because LocateDevNode gave this node only to an instance that has an
    // arrival.
    const FakeSystem::Arrival& arrival = system_->arrivals.at(instance);
    if (*size < sizeof(FILETIME)) return CR_BUFFER_SMALL;
    *type = arrival.type;
    // For example, 0x01D9'0000'1234'5678 becomes low 0x12345678 and high 0x01D90000.
    FILETIME time{static_cast<DWORD>(arrival.time & 0xFFFFFFFF),
                  static_cast<DWORD>(arrival.time >> 32)};
    std::memcpy(buffer, &time, sizeof time);
    *size = arrival.size;
    return CR_SUCCESS;
  }

  HANDLE OpenForQuery(LPCWSTR path) override {
    if (!system_->caps.contains(path)) return INVALID_HANDLE_VALUE;
    // Handles are nonzero multiples of 4, distinct from one another and from INVALID_HANDLE_VALUE.
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(++handles_ * 4));
    system_->openHandles.insert(handle);
    opened_[handle] = path;
    return handle;
  }

  BOOL CloseHandle(HANDLE handle) override {
    // TRUE only for a handle that is still open, so a second close of the same handle gives FALSE.
    return system_->openHandles.erase(handle) == 1 ? TRUE : FALSE;
  }

  BOOLEAN GetPreparsedData(HANDLE handle, PHIDP_PREPARSED_DATA* data) override {
    if (!system_->openHandles.contains(handle)) return FALSE;
    const FakeSystem::Caps& caps = system_->caps.at(opened_.at(handle));
    if (caps.preparsedFails) return FALSE;
    // Each preparsed data is a separate allocation owned by the fake, so each pointer is unique
    // and stays valid. Its capabilities are copied under that pointer.
    preparsed_.push_back(std::make_unique<char>());
    *data = reinterpret_cast<PHIDP_PREPARSED_DATA>(preparsed_.back().get());
    system_->livePreparsed.insert(*data);
    preparsedCaps_[*data] = caps;
    return TRUE;
  }

  NTSTATUS GetCaps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps) override {
    const auto found = preparsedCaps_.find(data);
    if (found == preparsedCaps_.end() || found->second.capsFail)
      return HIDP_STATUS_INVALID_PREPARSED_DATA;
    const FakeSystem::Caps& stated = found->second;
    *caps = HIDP_CAPS{};
    caps->UsagePage = stated.usagePage;
    caps->InputReportByteLength = stated.input;
    caps->OutputReportByteLength = stated.output;
    caps->NumberInputValueCaps = static_cast<USHORT>(stated.inputValueIds.size());
    caps->NumberOutputValueCaps = static_cast<USHORT>(stated.outputValueIds.size());
    caps->NumberFeatureButtonCaps = static_cast<USHORT>(stated.featureButtonIds.size());
    return HIDP_STATUS_SUCCESS;
  }

  NTSTATUS GetValueCaps(HIDP_REPORT_TYPE type, PHIDP_VALUE_CAPS caps, PUSHORT length,
                        PHIDP_PREPARSED_DATA data) override {
    const auto found = preparsedCaps_.find(data);
    if (found == preparsedCaps_.end()) return HIDP_STATUS_INVALID_PREPARSED_DATA;
    const std::vector<UCHAR> none;
    // Value capabilities exist only for input and output reports; any other type gets none.
    const std::vector<UCHAR>& ids = type == HidP_Input    ? found->second.inputValueIds
                                    : type == HidP_Output ? found->second.outputValueIds
                                                          : none;
    return Fill(ids, caps, length);
  }

  NTSTATUS GetButtonCaps(HIDP_REPORT_TYPE type, PHIDP_BUTTON_CAPS caps, PUSHORT length,
                         PHIDP_PREPARSED_DATA data) override {
    const auto found = preparsedCaps_.find(data);
    if (found == preparsedCaps_.end()) return HIDP_STATUS_INVALID_PREPARSED_DATA;
    const std::vector<UCHAR> none;
    // Button capabilities exist only for feature reports.
    return Fill(type == HidP_Feature ? found->second.featureButtonIds : none, caps, length);
  }

  BOOLEAN FreePreparsedData(PHIDP_PREPARSED_DATA data) override {
    // TRUE only for preparsed data still live, so a double free gives FALSE.
    return system_->livePreparsed.erase(data) == 1 ? TRUE : FALSE;
  }

 private:
  // As HidP_Get*Caps fill the caller's array: no more than it holds, the count written back.
  template <typename Capability>
  static NTSTATUS Fill(const std::vector<UCHAR>& ids, Capability* caps, PUSHORT length) {
    // When the caller's array holds fewer entries than there are IDs, nothing is written.
    // Otherwise each entry gets only its ReportID, and the count is written back.
    if (*length < ids.size()) return HIDP_STATUS_BUFFER_TOO_SMALL;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      caps[i] = Capability{};
      caps[i].ReportID = ids[i];
    }
    *length = static_cast<USHORT>(ids.size());
    return HIDP_STATUS_SUCCESS;
  }

  static wchar_t* Copy(const std::wstring& text) {
    // Allocated with new[] so that HidapiFreeEnumeration can free it with delete[].
    auto* copy = new wchar_t[text.size() + 1];
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
  }

  // Shared with the test, so the test can still read the fake system after the backend took
  // ownership of these calls.
  std::shared_ptr<FakeSystem> system_;
  std::vector<std::wstring> nodes_;
  std::uintptr_t handles_ = 0;
  // Which path each open handle belongs to, so GetPreparsedData can find its capabilities.
  std::map<HANDLE, std::wstring> opened_;
  std::vector<std::unique_ptr<char>> preparsed_;
  std::map<PHIDP_PREPARSED_DATA, FakeSystem::Caps> preparsedCaps_;
};

// The same driver path in narrow form, as hidapi lists it, and in wide form, as the fake's maps
// are keyed; kDriverInstance is its instance ID.
constexpr const char* kDriverPath =
    R"(\\?\hid#vid_16c0&pid_05df#7&2f1d0a5&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
constexpr const wchar_t* kDriverPathWide =
    LR"(\\?\hid#vid_16c0&pid_05df#7&2f1d0a5&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
constexpr const wchar_t* kDriverInstance = LR"(HID\VID_16C0&PID_05DF\7&2F1D0A5&0&0000)";

class WindowsHidBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system = std::make_shared<FakeSystem>();
    // The backend owns the fake calls; the test reaches the fake system through `system`.
    backend = CreateWindowsHidBackend(std::make_unique<FakeCalls>(system));
  }

  // Everything a complete driver entry needs: the listing, its instance, its arrival and 65-byte
  // reports. Each map entry is assigned whole, so any earlier change to it is undone.
  void PlugDriver(unsigned long long arrival) {
    system->listed.push_back({kDriverPath, 0x16C0, 0x05DF, L"VMD220", L"A1B2"});
    system->instances[kDriverPathWide] = {kDriverInstance};
    system->arrivals[kDriverInstance] = {arrival};
    system->caps[kDriverPathWide] = {.input = 65, .output = 65};
  }

  std::shared_ptr<FakeSystem> system;
  std::unique_ptr<HidBackend> backend;
};

TEST_F(WindowsHidBackendTest, ListsEachInterfaceOnceWithItsNamesAndIdentity) {
  PlugDriver(0x01D9'0000'1234'5678ULL);
  // A keyboard that hidapi lists once per top-level usage, under the same path.
  system->listed.push_back({R"(\\?\hid#kbd)", 0x046D, 0xC31C, L"USB Keyboard", L""});
  system->listed.push_back({R"(\\?\hid#kbd)", 0x046D, 0xC31C, L"USB Keyboard", L""});
  // A device whose product string cannot be read.
  system->listed.push_back({R"(\\?\hid#mute)", 0x1234, 0x00AB, L"", L"", false});

  const std::vector<HidDeviceInfo> devices = backend->Scan();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].path, kDriverPath);
  EXPECT_EQ(devices[0].vendorId, 0x16C0);
  EXPECT_EQ(devices[0].productId, 0x05DF);
  EXPECT_EQ(devices[0].productString, u"VMD220");
  EXPECT_EQ(devices[0].serialNumber, u"A1B2");
  // The identity is the path, a space, the instance, a space, then the arrival time in decimal.
  EXPECT_EQ(devices[0].identity, std::string(kDriverPath) +
                                     R"( HID\VID_16C0&PID_05DF\7&2F1D0A5&0&0000 )" +
                                     std::to_string(0x01D9'0000'1234'5678ULL));
  EXPECT_EQ(devices[1].productString, u"USB Keyboard");
  // The keyboard's duplicate listing gave no second entry. With no instance known, the identity is
  // the path alone.
  EXPECT_EQ(devices[1].identity, R"(\\?\hid#kbd)");  // no instance known: the path
  EXPECT_EQ(devices[2].productString, u"");
  EXPECT_EQ(devices[2].vendorId, 0x1234);
  EXPECT_EQ(system->enumerations, 1);
  EXPECT_EQ(system->enumerationsFreed, 1);
  // The path is queried in its wide form.
  EXPECT_EQ(system->queried.front(), kDriverPathWide);  // the path as Windows named it
}

// The same path with a later arrival gives a different identity; an unchanged arrival gives the
// same one.
TEST_F(WindowsHidBackendTest, ADriverPluggedInAgainGetsANewIdentityOnTheSamePath) {
  PlugDriver(1000);
  const std::string before = backend->Scan().at(0).identity;
  EXPECT_EQ(backend->Scan().at(0).identity, before);  // looked at again: the same device
  system->arrivals[kDriverInstance].time = 2000;      // unplugged and plugged in between scans
  const HidDeviceInfo after = backend->Scan().at(0);
  EXPECT_EQ(after.path, kDriverPath);
  EXPECT_NE(after.identity, before);
}

// What the configuration manager answers oddly is never read past its buffer, and the identity
// falls back to what is known.
TEST_F(WindowsHidBackendTest, OddPropertiesGiveTheIdentityThatCanBeHad) {
  // The identity when the instance is known but no arrival can be had: the path, a space and the
  // instance, with nothing after it.
  const std::string instanceOnly =
      std::string(kDriverPath) + R"( HID\VID_16C0&PID_05DF\7&2F1D0A5&0&0000)";
  struct Case {
    const char* name;
    std::function<void(FakeSystem&)> change;
    std::function<void(const std::string&)> check;
  };
  const std::vector<Case> cases{
      {"instance of another type",
       [](FakeSystem& s) { s.instances[kDriverPathWide].type = DEVPROP_TYPE_BINARY; },
       [](const std::string& identity) { EXPECT_EQ(identity, kDriverPath); }},
      {"instance without its terminating zero",
       [](FakeSystem& s) { s.instances[kDriverPathWide].unterminated = true; },
       [](const std::string& identity) {
         // The buffer was all X and had no terminating zero, so one character fewer than
         // MAX_DEVICE_ID_LEN is kept.
         EXPECT_EQ(identity,
                   std::string(kDriverPath) + ' ' + std::string(MAX_DEVICE_ID_LEN - 1, 'X'));
       }},
      {"instance too long for the buffer",
       [](FakeSystem& s) {
         // Too long for the buffer, so the fake answers CR_BUFFER_SMALL and the identity falls
         // back to the path.
         s.instances[kDriverPathWide].value = std::wstring(MAX_DEVICE_ID_LEN + 10, L'Y');
       },
       [](const std::string& identity) { EXPECT_EQ(identity, kDriverPath); }},
      {"device node not found", [](FakeSystem& s) { s.unlocatable.insert(kDriverInstance); },
       [&](const std::string& identity) { EXPECT_EQ(identity, instanceOnly); }},
      {"arrival date of another type",
       [](FakeSystem& s) { s.arrivals[kDriverInstance].type = DEVPROP_TYPE_UINT64; },
       [&](const std::string& identity) { EXPECT_EQ(identity, instanceOnly); }},
      {"arrival date of another size", [](FakeSystem& s) { s.arrivals[kDriverInstance].size = 4; },
       [&](const std::string& identity) { EXPECT_EQ(identity, instanceOnly); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system->listed.clear();
    // Clearing `listed` and plugging again restores the instance, arrival and caps entries before
    // each change.
    PlugDriver(77);
    c.change(*system);
    const std::vector<HidDeviceInfo> devices = backend->Scan();
    ASSERT_EQ(devices.size(), 1u);
    c.check(devices[0].identity);
  }
}

TEST_F(WindowsHidBackendTest, NoDeviceAtAllIsAnEmptyList) {
  EXPECT_TRUE(backend->Scan().empty());
  // Even with no device, hidapi is asked once.
  EXPECT_EQ(system->enumerations, 1);
}

TEST_F(WindowsHidBackendTest, CapabilitiesGiveEveryHandleBackWhateverFails) {
  PlugDriver(1);
  // Wide keys with escaped backslashes, naming the same paths as the raw narrow strings passed to
  // ReadCaps.
  system->caps[L"\\\\?\\hid#nopreparsed"] = {.input = 8, .output = 8, .preparsedFails = true};
  system->caps[L"\\\\?\\hid#nocaps"] = {.input = 8, .output = 8, .capsFail = true};
  system->caps[L"\\\\?\\hid#nooutput"] = {.input = 9, .output = 0};
  struct Case {
    std::string path;
    std::size_t input;
    std::size_t output;
  };
  for (const Case& c : {Case{kDriverPath, 65, 65}, Case{R"(\\?\hid#nopreparsed)", 0, 0},
                        Case{R"(\\?\hid#nocaps)", 0, 0}, Case{R"(\\?\hid#nooutput)", 9, 0},
                        Case{R"(\\?\hid#gone)", 0, 0}}) {
    SCOPED_TRACE(c.path);
    // Each failure gives lengths of 0. The path "gone" has no caps entry, so opening it fails.
    const HidCaps caps = backend->ReadCaps(c.path);
    EXPECT_EQ(caps.inputReportByteLength, c.input);
    EXPECT_EQ(caps.outputReportByteLength, c.output);
    // Checked after each call, so a leak is tied to the case that caused it.
    EXPECT_TRUE(system->openHandles.empty());
    EXPECT_TRUE(system->livePreparsed.empty());
  }
}

// The driver's interface and a keyboard of the same USB device, under one product string: the
// capabilities tell the one with the driver's reports, the container that they belong together.
TEST_F(WindowsHidBackendTest, TellsTheInterfaceWithTheDriversReportsAndItsPhysicalDevice) {
  constexpr GUID kUsbDevice{
      0x8c7ed206, 0x3f8a, 0x4827, {0xb3, 0xab, 0xae, 0x9e, 0x1f, 0xae, 0xfc, 0x6c}};
  PlugDriver(5);
  // The driver interface: the vendor page 0xFF00, with report ID 1 in its input and output value
  // capabilities.
  system->caps[kDriverPathWide] = {
      .input = 65, .output = 65, .usagePage = 0xFF00, .inputValueIds = {1}, .outputValueIds = {1}};
  system->containers[kDriverInstance] = {kUsbDevice};
  const std::wstring keyboardInstance = LR"(HID\VID_16C0&PID_05DF&MI_01\7&9&0&0000)";
  system->listed.push_back({R"(\\?\hid#kbd-of-driver)", 0x16C0, 0x05DF, L"VMD220", L"A1B2"});
  system->instances[L"\\\\?\\hid#kbd-of-driver"] = {keyboardInstance};
  system->arrivals[keyboardInstance] = {5};
  system->containers[keyboardInstance] = {kUsbDevice};
  // The keyboard of the same USB device: page 1, and report ID 3 only in a feature button
  // capability.
  system->caps[L"\\\\?\\hid#kbd-of-driver"] = {
      .input = 9, .output = 2, .usagePage = 0x0001, .featureButtonIds = {3}};
  // A device whose container property is of another type: no container known.
  system->listed.push_back({R"(\\?\hid#odd)", 0x1234, 0x0001, L"Other", L""});
  system->instances[L"\\\\?\\hid#odd"] = {L"HID\\ODD"};
  system->arrivals[L"HID\\ODD"] = {1};
  // A container ID stated as a string rather than a GUID gives an empty container.
  system->containers[L"HID\\ODD"] = {kUsbDevice, DEVPROP_TYPE_STRING};

  const std::vector<HidDeviceInfo> devices = backend->Scan();
  ASSERT_EQ(devices.size(), 3u);
  // The container GUID is written in upper case inside braces.
  EXPECT_EQ(devices[0].container, "{8C7ED206-3F8A-4827-B3AB-AE9E1FAEFC6C}");
  EXPECT_EQ(devices[1].container, devices[0].container);
  EXPECT_EQ(devices[2].container, "");

  const HidCaps driver = backend->ReadCaps(kDriverPath);
  EXPECT_EQ(driver.usagePage, 0xFF00);
  // The report IDs are gathered from the value and button capabilities.
  EXPECT_EQ(driver.reportIds, std::bitset<256>().set(1));
  EXPECT_TRUE(HasDriverReports(driver));
  const HidCaps keyboard = backend->ReadCaps(R"(\\?\hid#kbd-of-driver)");
  EXPECT_EQ(keyboard.usagePage, 0x0001);
  EXPECT_EQ(keyboard.reportIds, std::bitset<256>().set(3));
  EXPECT_FALSE(HasDriverReports(keyboard));
  EXPECT_TRUE(system->livePreparsed.empty());
}

TEST_F(WindowsHidBackendTest, HidapiIsStartedOnceAndEndedWithTheBackend) {
  // hidapi is started once when the backend is built, and ended when the backend is destroyed.
  EXPECT_EQ(system->inits, 1);
  EXPECT_EQ(system->exits, 0);
  backend.reset();
  EXPECT_EQ(system->exits, 1);
}

// A message of the system to the program's windows, as Qt's window procedure hands it to the
// program's native event filters. (WM_DEVICECHANGE is only ever sent, never posted: it cannot go
// through the message queue.)
void Deliver(UINT message, WPARAM wParam) {
  // Only the message and wParam are set. The MSG goes to the native event filters under the
  // generic Windows message type name.
  MSG msg{};
  msg.message = message;
  msg.wParam = wParam;
  qintptr result = 0;
  QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &msg, &result);
}

void SendDeviceChange(WPARAM event) { Deliver(WM_DEVICECHANGE, event); }

TEST_F(WindowsHidBackendTest, AnnouncesEachDeviceNodeChange) {
  int announced = 0;
  backend->WatchChanges([&] { ++announced; });
  // The announcement is posted: none comes during delivery, and one arrives once the loop runs.
  SendDeviceChange(DBT_DEVNODES_CHANGED);
  EXPECT_EQ(announced, 0);  // not inside the system's dispatch of the message: after it
  ASSERT_TRUE(SpinUntil([&] { return announced == 1; }));
  // Only DBT_DEVNODES_CHANGED of WM_DEVICECHANGE counts; another message carrying the same wParam
  // is ignored.
  SendDeviceChange(DBT_DEVICEARRIVAL);  // another kind of device event: not this one
  Deliver(WM_USER + 1, DBT_DEVNODES_CHANGED);
  ProcessPosted();
  EXPECT_EQ(announced, 1);
  // Two changes in a row give two announcements; they are not merged.
  SendDeviceChange(DBT_DEVNODES_CHANGED);
  SendDeviceChange(DBT_DEVNODES_CHANGED);
  ASSERT_TRUE(SpinUntil([&] { return announced == 3; }));
}

TEST_F(WindowsHidBackendTest, NothingIsHeardOnceTheBackendIsGone) {
  int announced = 0;
  backend->WatchChanges([&] { ++announced; });
  // Once the backend is destroyed, a delivered change announces nothing.
  backend.reset();
  SendDeviceChange(DBT_DEVNODES_CHANGED);
  ProcessPosted();
  EXPECT_EQ(announced, 0);
}

}  // namespace
}  // namespace vmd
