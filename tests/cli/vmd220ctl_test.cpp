// SPDX-License-Identifier: GPL-3.0-or-later
// vmd220ctl's commands run as a user would (command line in; exit code, output and messages out)
// over the in-memory HID devices, with the real HID component and read threads. Every write a
// device receives is checked: the program sends nothing but the two requests.
#include "cli/vmd220ctl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/exit_codes.h"
#include "link/hid/fake/fake_hid.h"
#include "tests/cli/sample_texts.h"
#include "tests/support/fake_driver.h"
#include "tests/support/sample_status.h"

namespace vmd::cli {
namespace {

using vmd::testing::SampleStatus;

using fake::Bytes;
using fake::FakeHidDevice;
using fake::FakeHidDeviceTraits;
using vmd::testing::CommandReport;
using vmd::testing::DriverAnswers;
using vmd::testing::DriverInfo;
using vmd::testing::DriverReplier;
using vmd::testing::DriverTraits;
using vmd::testing::InfoReport;
using vmd::testing::OtherTraits;
using vmd::testing::StatusReport;
using vmd::testing::WritesAre;

// Runs cli::Run in-process against a fake HID system and checks the exit code, standard output,
// standard error and every report that each device received. The Vmd220ctlTest fixture wires an
// Environment to its own state: a fresh fake controller for each run over one shared
// FakeHidSystem, an input stream for "decode -", a clock that yields t1, t2 and so on, and an
// interrupt flag that device repliers can set. Tests plug devices first, install repliers that
// answer, stay silent or unplug, and then call Run. kInfoRequest and kStatusRequest are the only
// writes a device may receive.
const Bytes kInfoRequest = CommandReport(CMD_GET_INFO);
const Bytes kStatusRequest = CommandReport(CMD_GET_STATUS);

using vmd::cli::testing::kSampleCsvHeader;
using vmd::cli::testing::kSampleInfoText;
using vmd::cli::testing::kSampleStatusText;

// Exit code and the complete text written to each stream.
struct Result {
  int code;
  std::string out;
  std::string err;
};

class Vmd220ctlTest : public ::testing::Test {
 protected:
  // Shared by every Run within a test, so devices plugged before one run are still present for the
  // next, and a device unplugged inside a replier stays gone.
  std::shared_ptr<fake::FakeHidSystem> system = std::make_shared<fake::FakeHidSystem>();
  // Standard input for "decode -"; tests fill it with in.str before calling Run.
  std::istringstream in;
  // Atomic because repliers set it on the device's thread while Run polls it on its own thread.
  std::atomic<bool> interrupt = false;
  // Counts controller creations; a test that expects 0 shows that the command never touched a
  // device.
  int hidOpened = 0;
  // Not reset between runs within one test, so a second run continues at the next tick.
  int clockTicks = 0;

  Result Run(std::vector<std::string> args) {
    Environment env;
    // Every call creates a new fake controller over the same system, so a command that never opens
    // a controller leaves hidOpened at 0.
    env.openHid = [this] {
      ++hidOpened;
      return fake::CreateFakeHidController(system);
    };
    env.in = &in;
    // Each call returns the next tick, so the n-th time stamp taken in a test is "t" followed by
    // n.
    env.clock = [this] { return "t" + std::to_string(++clockTicks); };
    env.interrupted = [this] { return interrupt.load(); };
    std::ostringstream out;
    std::ostringstream err;
    // Output goes to string streams, so whole outputs can be compared exactly.
    const int code = cli::Run(args, env, out, err);
    return {code, out.str(), err.str()};
  }

  // Plugs a device with driver traits, read-write unless readWrite is false, and answers its
  // requests through DriverReplier with the given answers.
  std::shared_ptr<FakeHidDevice> PlugDriver(DriverAnswers answers = {}, bool readWrite = true) {
    auto driver = system->Plug(DriverTraits(readWrite), false);
    driver->SetReplier(DriverReplier(std::move(answers)));
    return driver;
  }
};

// Answers status requests with SampleStatus, which the status command prints as kSampleStatusText;
// the info answer keeps its DriverAnswers default.
DriverAnswers SampleAnswers() {
  DriverAnswers answers;
  answers.status = SampleStatus();
  return answers;
}

// Devices are listed in plug order with the paths /dev/fake-hidN. Only devices with driver traits
// get an index, and the index counts drivers only, so the read-only driver is index 1. A name that
// differs in case or has a trailing space is not a driver, an empty name is shown as "Device
// VID=... PID=...", and the unqueryable device is not listed at all.
TEST_F(Vmd220ctlTest, ListShowsEveryDeviceAsTheMonitorNamesIt) {
  system->Plug(OtherTraits(u"USB Keyboard"), false);
  FakeHidDeviceTraits withSerial = DriverTraits();
  withSerial.serialNumber = u"VMD-0042";
  system->Plug(withSerial, false);
  system->Plug(OtherTraits(u"", 0x1234, 0xAB), false);
  system->Plug(DriverTraits(/*readWrite=*/false), false);
  system->Plug(OtherTraits(u"vmd220"), false);
  system->Plug(OtherTraits(u"VMD220 "), false);
  FakeHidDeviceTraits unqueryable = OtherTraits(u"Hidden");
  unqueryable.queryable = false;
  system->Plug(unqueryable, false);

  const Result text = Run({"list"});
  EXPECT_EQ(text.code, kExitOk);
  EXPECT_EQ(text.err, "");
  // Column widths follow the longest entry, so PATH and SERIAL are wider here than in the list
  // with no devices below.
  EXPECT_EQ(text.out,
            "INDEX  DRIVER  RW   VID   PID   PATH            SERIAL    NAME\n"
            "-      no      yes  046D  C31C  /dev/fake-hid0  -         USB Keyboard\n"
            "0      yes     yes  16C0  05DF  /dev/fake-hid1  VMD-0042  VMD220\n"
            "-      no      yes  1234  00AB  /dev/fake-hid2  -         Device VID=1234 PID=00AB\n"
            "1      yes     no   16C0  05DF  /dev/fake-hid3  -         VMD220\n"
            "-      no      yes  046D  C31C  /dev/fake-hid4  -         vmd220\n"
            "-      no      yes  046D  C31C  /dev/fake-hid5  -         VMD220 \n");

  const Result json = Run({"list", "--format", "json"});
  EXPECT_EQ(json.code, kExitOk);
  std::istringstream lines(json.out);
  std::vector<std::string> objects;
  for (std::string line; std::getline(lines, line);) objects.push_back(line);
  // One JSON object per line, six in all, because the unqueryable device is left out.
  ASSERT_EQ(objects.size(), 6u);
  EXPECT_EQ(objects[1],
            R"({"name":"VMD220","vendorId":"16C0","productId":"05DF","path":"/dev/fake-hid1",)"
            R"("serialNumber":"VMD-0042","driver":true,"driverIndex":0,"readWrite":true})");
  EXPECT_EQ(objects[2],
            R"({"name":"Device VID=1234 PID=00AB","vendorId":"1234","productId":"00AB",)"
            R"("path":"/dev/fake-hid2","serialNumber":"","driver":false,"driverIndex":null,)"
            R"("readWrite":true})");

  const Result csv = Run({"list", "--format=csv"});
  EXPECT_EQ(csv.code, kExitOk);
  // Every string in the CSV is quoted, while booleans and the empty driverIndex stay bare; rows
  // end in "\r\n".
  EXPECT_TRUE(
      csv.out.starts_with("name,vendorId,productId,path,serialNumber,driver,driverIndex,"
                          "readWrite\r\n"
                          "\"USB Keyboard\",\"046D\",\"C31C\",\"/dev/fake-hid0\",\"\",false,,"
                          "true\r\n"))
      << csv.out;

  // Listing sends nothing to any device.
  for (const auto& device : system->Present()) EXPECT_TRUE(WritesAre(*device, {}));
}

// With no devices present, the header is still printed with columns at their title widths, then a
// note line, and the exit code stays 0.
TEST_F(Vmd220ctlTest, ListWithoutDevicesSaysSo) {
  const Result result = Run({"list"});
  EXPECT_EQ(result.code, kExitOk);
  EXPECT_EQ(result.out,
            "INDEX  DRIVER  RW   VID   PID   PATH  SERIAL  NAME\n(no HID device present)\n");
}

// The info command sends only the info request. Its text output starts with the path of the chosen
// device, and its JSON output carries that path as "path".
TEST_F(Vmd220ctlTest, InfoShowsVersionsTextAndLimits) {
  DriverAnswers answers;
  // Versions are signed bytes: 0x81 is -1.27, 150 is -1.06.
  answers.info = DriverInfo(0x81, "FW-2.3", 150, {24000, 85, 255, 12000});
  auto driver = PlugDriver(answers);

  const Result text = Run({"info"});
  EXPECT_EQ(text.code, kExitOk) << text.err;
  EXPECT_EQ(text.out,
            "Path              /dev/fake-hid0\n"
            "Connection        Connected to VMD220 ver.: -1.27   FW-2.3\n"
            "Device version    -1.27\n"
            "Hardware version  -1.06\n"
            "Info text         FW-2.3\n"
            "Supply max        24000 mV\n"
            "Temperature max   85 C\n"
            "PWM max           255\n"
            "Current max       12000 mA\n");
  // WritesAre compares the whole sequence of writes: exactly one info request.
  EXPECT_TRUE(WritesAre(*driver, std::vector<Bytes>{kInfoRequest}));

  const Result json = Run({"info", "--format", "json"});
  EXPECT_EQ(json.code, kExitOk);
  EXPECT_EQ(json.out,
            R"({"kind":"info","path":"/dev/fake-hid0",)"
            R"("connectionText":"Connected to VMD220 ver.: -1.27   FW-2.3",)"
            R"("deviceVersion":-1.27,"hardwareVersion":-1.06,"infoText":"FW-2.3",)"
            R"("supplyMax_mV":24000,"temperatureMax_C":85,"pwmMax":255,"currentMax_mA":12000})"
            "\n");
}

// The status command first sends the info request and then the status request. Its text output has
// no Path line, unlike the info command.
TEST_F(Vmd220ctlTest, StatusAsksForInfoThenStatusAndShowsThePanelTexts) {
  auto driver = PlugDriver(SampleAnswers());
  const Result result = Run({"status"});
  EXPECT_EQ(result.code, kExitOk) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, kSampleStatusText);
  EXPECT_TRUE(WritesAre(*driver, (std::vector<Bytes>{kInfoRequest, kStatusRequest})));
}

// A USB driver with a second HID interface under its product string, listed after it: only the
// interface with the driver's reports is listed as a driver and asked; --path to the other one
// says what it is.
TEST_F(Vmd220ctlTest, OfTwoInterfacesOfOneUsbDeviceOnlyTheDriversIsUsed) {
  // Both interfaces share one container path and so count as one USB device, yet only the
  // interface with driver traits is treated as a driver.
  FakeHidDeviceTraits traits = DriverTraits();
  traits.container = "/sys/devices/usb1/1-1";
  auto driver = system->Plug(traits, false);
  driver->SetReplier(DriverReplier(SampleAnswers()));
  FakeHidDeviceTraits keyboardTraits = OtherTraits(u"VMD220");
  keyboardTraits.container = traits.container;
  auto keyboard = system->Plug(keyboardTraits, false);
  const Result status = Run({"status"});
  EXPECT_EQ(status.code, kExitOk) << status.err;
  EXPECT_EQ(status.err, "");  // one driver: no note on which
  EXPECT_TRUE(WritesAre(*driver, (std::vector<Bytes>{kInfoRequest, kStatusRequest})));
  const Result list = Run({"list", "--format", "csv"});
  EXPECT_EQ(list.code, kExitOk);
  // The driver interface is index 0, and the second interface is listed with no index.
  EXPECT_NE(list.out.find("\"/dev/fake-hid0\",\"\",true,0,true"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"/dev/fake-hid1\",\"\",false,,true"), std::string::npos) << list.out;
  // Naming the second interface directly is refused with the no-driver exit code, and nothing is
  // written to it.
  const Result other = Run({"status", "--path", keyboard->Path()});
  EXPECT_EQ(other.code, kExitNoDriver);
  EXPECT_EQ(other.err, "vmd220ctl: '" + keyboard->Path() +
                           "' is another HID interface of a VMD220, without the driver's "
                           "reports: nothing is sent to it\n");
  EXPECT_TRUE(WritesAre(*keyboard, {}));
}

TEST_F(Vmd220ctlTest, RequestsTakeTheDevicesOutputReportLength) {
  FakeHidDeviceTraits traits = DriverTraits();
  // The second caps value is the output report length, so both requests come out 9 bytes long
  // instead of the default length.
  traits.caps = {64, 9};
  auto driver = system->Plug(traits, false);
  driver->SetReplier(DriverReplier({}));
  EXPECT_EQ(Run({"status"}).code, kExitOk);
  EXPECT_TRUE(WritesAre(*driver, (std::vector<Bytes>{CommandReport(CMD_GET_INFO, 9),
                                                     CommandReport(CMD_GET_STATUS, 9)})));
}

// What the message about a driver that cannot be opened points to on this system.
#ifdef _WIN32
constexpr const char* kPermissionHint = "Windows needs no permission";
#else
// Only this hint, which differs by platform, is matched in the no-permission message.
constexpr const char* kPermissionHint = "70-vmd220.rules";
#endif

// Which driver --path and --index choose, and what is said when they choose none.
struct SelectionCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  int writtenTo;            // plug number of the device that got the requests, -1 for none
  std::string errContains;  // empty: no message at all
};

class SelectionTest : public Vmd220ctlTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, ChoosesTheDriverOrSaysWhyNot) {
  const SelectionCase& c = GetParam();
  // 0: keyboard, 1: driver, 2: driver, 3: driver without read-write access, 4: "vmd220".
  std::vector<std::shared_ptr<FakeHidDevice>> devices{
      system->Plug(OtherTraits(u"USB Keyboard"), false), PlugDriver(), PlugDriver(),
      PlugDriver({}, /*readWrite=*/false), system->Plug(OtherTraits(u"vmd220"), false)};
  // The five devices are plugged afresh for each case, so the drivers get the indexes 0, 1 and 2
  // in plug order and index 3 lies past them.
  const Result result = Run(c.args);
  EXPECT_EQ(result.code, c.code) << result.err;
  if (c.errContains.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_NE(result.err.find(c.errContains), std::string::npos) << result.err;
  }
  // Every case runs info, so the chosen device must have received exactly the info request and
  // every other device nothing.
  for (int i = 0; i < static_cast<int>(devices.size()); ++i) {
    const auto writes = devices[static_cast<std::size_t>(i)]->Writes();
    if (i == c.writtenTo) {
      EXPECT_EQ(writes, std::vector<Bytes>{kInfoRequest}) << "device " << i;
    } else {
      EXPECT_TRUE(writes.empty()) << "device " << i;
    }
  }
}

// --index counts drivers only, so index 0 is plug number 1, and an option may stand before the
// command. Index 2 is the read-only driver and gives the no-permission code. With three drivers
// present, index 3 reports "3 found". A lower-case name is refused as not a VMD220.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionTest,
    ::testing::Values(
        SelectionCase{"IndexZero", {"info", "--index", "0"}, kExitOk, 1, ""},
        SelectionCase{"IndexOne", {"--index=1", "info"}, kExitOk, 2, ""},
        SelectionCase{"IndexOfTheOneWithoutAccess",
                      {"info", "--index", "2"},
                      kExitNoPermission,
                      -1,
                      kPermissionHint},
        SelectionCase{
            "IndexPastTheDrivers", {"info", "--index", "3"}, kExitNoDriver, -1, "3 found"},
        SelectionCase{"Path", {"info", "--path", "/dev/fake-hid2"}, kExitOk, 2, ""},
        SelectionCase{"PathOfAnotherDevice",
                      {"info", "--path", "/dev/fake-hid0"},
                      kExitNoDriver,
                      -1,
                      "is not a VMD220 but 'USB Keyboard'"},
        SelectionCase{"PathOfALowerCaseName",
                      {"info", "--path", "/dev/fake-hid4"},
                      kExitNoDriver,
                      -1,
                      "is not a VMD220"},
        SelectionCase{"PathOfNothing",
                      {"info", "--path", "/dev/none"},
                      kExitNoDriver,
                      -1,
                      "no HID device at '/dev/none'"},
        SelectionCase{"PathWithoutAccess",
                      {"info", "--path", "/dev/fake-hid3"},
                      kExitNoPermission,
                      -1,
                      "the VMD220 at '/dev/fake-hid3' cannot be opened for reading and writing"}),
    [](const auto& param) { return std::string(param.param.name); });

// With no --path, --index or --serial and several drivers present, the driver listed last is used
// and a note on standard error says which; the exit code is still 0.
TEST_F(Vmd220ctlTest, WithSeveralDriversAndNoChoiceTheLastOneIsUsedAsByTheMonitor) {
  auto first = PlugDriver();
  auto last = PlugDriver();
  const Result result = Run({"info"});
  EXPECT_EQ(result.code, kExitOk);
  EXPECT_EQ(result.err,
            "vmd220ctl: note: 2 VMD220 found; using the last one listed, '/dev/fake-hid1' "
            "(choose with --path, --index or --serial)\n");
  EXPECT_TRUE(WritesAre(*first, {}));
  EXPECT_TRUE(WritesAre(*last, std::vector<Bytes>{kInfoRequest}));
}

// The last driver is chosen even when it cannot be opened: the program does not fall back to the
// first driver, and neither device receives anything.
TEST_F(Vmd220ctlTest, WhenTheLastDriverCannotBeOpenedThatIsTheAnswer) {
  auto first = PlugDriver();
  auto last = PlugDriver({}, /*readWrite=*/false);
  const Result result = Run({"status"});
  EXPECT_EQ(result.code, kExitNoPermission);
  EXPECT_TRUE(WritesAre(*first, {}));
  EXPECT_TRUE(WritesAre(*last, {}));
}

// No driver: every device command gives the same exit code.
class NoDriverTest : public Vmd220ctlTest,
                     public ::testing::WithParamInterface<std::vector<std::string>> {};

// Neither the keyboard nor the name with a trailing space counts as a driver, and the message
// gives the number of HID devices present, 2 here.
TEST_P(NoDriverTest, SaysNoDriverFound) {
  system->Plug(OtherTraits(u"USB Keyboard"), false);
  system->Plug(OtherTraits(u"VMD220 "), false);
  const Result result = Run(GetParam());
  EXPECT_EQ(result.code, kExitNoDriver);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "vmd220ctl: no VMD220 found among the 2 HID devices present\n");
  for (const auto& device : system->Present()) EXPECT_TRUE(WritesAre(*device, {}));
}

INSTANTIATE_TEST_SUITE_P(Commands, NoDriverTest,
                         ::testing::Values(std::vector<std::string>{"info"},
                                           std::vector<std::string>{"status"},
                                           std::vector<std::string>{"watch", "--count", "2"}));

// What can go wrong once the driver is chosen, and the exit code each gives.
struct TroubleCase {
  const char* name;
  std::vector<std::string> args;
  // Sets the driver up to misbehave; gets the system and the driver.
  std::function<void(fake::FakeHidSystem&, const std::shared_ptr<FakeHidDevice>&)> setUp;
  int code;
  std::string out;
  std::string err;
  // Driver traits set this field before the device is plugged, so the 0 and 1 cases test a driver
  // that states an unusable output report length.
  std::size_t outputLength = 65;  // the driver's output report length
};

class TroubleTest : public Vmd220ctlTest, public ::testing::WithParamInterface<TroubleCase> {};

// Each case starts from a driver that gives the sample answers, using the case's output report
// length, and setUp then changes its behaviour. Whatever goes wrong, only the two requests may
// have been written.
TEST_P(TroubleTest, EndsWithItsExitCodeAndMessage) {
  const TroubleCase& c = GetParam();
  FakeHidDeviceTraits traits = DriverTraits();
  traits.caps.outputReportByteLength = c.outputLength;
  auto driver = system->Plug(traits, false);
  driver->SetReplier(DriverReplier(SampleAnswers()));
  // setUp may be null, as in the report-length cases, which keep the default replier.
  if (c.setUp) c.setUp(*system, driver);
  const Result result = Run(c.args);
  EXPECT_EQ(result.code, c.code);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  for (const Bytes& written : driver->Writes()) {
    EXPECT_TRUE(written == kInfoRequest || written == kStatusRequest);
  }
}

// A replier that answers the info request and unplugs the driver at the n-th status request.
void UnplugAtStatusRequest(fake::FakeHidSystem& system,
                           const std::shared_ptr<FakeHidDevice>& driver, int n) {
  // The sample replier is copied into the new lambda and handles every request except the n-th
  // status request.
  auto replier = DriverReplier(SampleAnswers());
  // Held through a shared pointer, so every copy of the lambda kept by the device counts the same
  // requests.
  auto requests = std::make_shared<int>(0);
  // Kept as a weak pointer because the device holds its replier; a shared pointer captured here
  // would make the device keep itself alive.
  std::weak_ptr<FakeHidDevice> weak = driver;
  driver->SetReplier([&system, replier, requests, weak, n](std::span<const std::uint8_t> written) {
    // written[1] is the command byte that follows the report ID; the size check keeps the read
    // within the report.
    if (written.size() > 1 && written[1] == CMD_GET_STATUS && ++*requests == n) {
      if (auto device = weak.lock()) system.Unplug(device);
      // The request that unplugs gets no reply, so the program sees the device vanish instead of
      // receiving a status.
      return std::vector<Bytes>{};
    }
    return replier(written);
  });
}

// A row of the CSV of a watch of the sample status, carrying the identification.

std::string SampleCsvRow(const std::string& time) {
  // The row carries the time, the path, the info reply's texts and versions, the bar positions and
  // the four limits, which a status decoded on its own leaves empty or at 0.
  return "\"status\",\"" + time +
         "\",,,\"/dev/fake-hid0\",\"Connected to VMD220 ver.: 1.01   A\",1.01,1.00,\"A\",5,8,3,0,"
         "true,true,false,false,false,false,true,false,true,false,true,false,24123,24.123,"
         "\"24 V\",50,70,\"70 C\",70,1650,50.00,\"50.0 %\",50,2500,2.500,\"2.5 V\",50,1500,"
         "1.500,\"1.50 A\",50,-1500,-1.500,\"-1.50 A\",-50,1000,100,\"100 %\",100,-300,-30,"
         "\"-30 %\",30,2,\"Error:\",2,\"Over temperature\",\"Speed set by potentiometer "
         "(50.0 % )   Current limit set by 0-10V input (1.50 A )\",48000,100,1000,3000\r\n";
}

// NoReply clears the replier, so no request is ever answered. The outputLength cases 0 and 1 end
// with the I/O code. VanishesWhileWatched unplugs at the third status request, so the rows for t1
// and t2 are written before the vanished message. The last case leaves the second status request
// unanswered, so only the t1 row is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, TroubleTest,
    ::testing::Values(
        TroubleCase{"NoReply",
                    {"status", "--timeout", "20"},
                    [](auto&, const auto& driver) { driver->SetReplier(nullptr); },
                    kExitTimeout,
                    "",
                    "vmd220ctl: no info reply from '/dev/fake-hid0' within 20 ms\n"},
        TroubleCase{"NoStatusReply",
                    {"status", "--timeout", "20"},
                    [](auto&, const auto& driver) {
                      driver->SetReplier([](std::span<const std::uint8_t> written) {
                        // Answers info requests only; every status request gets nothing back.
                        return written[1] == CMD_GET_INFO
                                   ? std::vector<Bytes>{InfoReport(101, "A", 100)}
                                   : std::vector<Bytes>{};
                      });
                    },
                    kExitTimeout,
                    "",
                    "vmd220ctl: no status reply from '/dev/fake-hid0' within 20 ms\n"},
        TroubleCase{"ShortAndForeignReplies",
                    {"info", "--timeout", "20"},
                    [](auto&, const auto& driver) {
                      driver->SetReplier([](std::span<const std::uint8_t>) {
                        Bytes shortInfo = InfoReport(101, "A", 100);
                        shortInfo.resize(22);  // one byte short of the limits
                        // The same three reports come back for every request. The status reply and
                        // the bare report ID are not info replies, so the message counts only the
                        // short info reply.
                        return std::vector<Bytes>{shortInfo, StatusReport({}), Bytes{2}};
                      });
                    },
                    kExitTimeout,
                    "",
                    "vmd220ctl: no info reply from '/dev/fake-hid0' within 20 ms (1 too short "
                    "to be read)\n"},
        TroubleCase{"WriteFails",
                    {"info", "--timeout", "20"},
                    [](auto&, const auto& driver) { driver->SetWritesFail(true); },
                    kExitIo,
                    "",
                    "vmd220ctl: writing the request to '/dev/fake-hid0' failed\n"},
        TroubleCase{"OutputReportOf0",
                    {"info"},
                    nullptr,
                    kExitIo,
                    "",
                    "vmd220ctl: '/dev/fake-hid0' states an output report of 0 bytes, too short "
                    "to carry a request\n",
                    0},
        TroubleCase{"OutputReportOf1",
                    {"info"},
                    nullptr,
                    kExitIo,
                    "",
                    "vmd220ctl: '/dev/fake-hid0' states an output report of 1 bytes, too short "
                    "to carry a request\n",
                    1},
        TroubleCase{
            "VanishesBeforeTheStatusReply",
            {"status"},
            [](auto& system, const auto& driver) { UnplugAtStatusRequest(system, driver, 1); },
            kExitVanished,
            "",
            "vmd220ctl: the VMD220 at '/dev/fake-hid0' vanished\n"},
        TroubleCase{
            "VanishesWhileWatched",
            {"watch", "--interval", "1", "--format", "csv"},
            [](auto& system, const auto& driver) { UnplugAtStatusRequest(system, driver, 3); },
            kExitVanished,
            kSampleCsvHeader + SampleCsvRow("t1") + SampleCsvRow("t2"),
            "vmd220ctl: the VMD220 at '/dev/fake-hid0' vanished\n"},
        TroubleCase{"WatchEndsAtTheFirstMissingReply",
                    {"watch", "--interval", "1", "--timeout", "20", "--format", "csv"},
                    [](auto&, const auto& driver) {
                      auto replier = DriverReplier(SampleAnswers());
                      auto requests = std::make_shared<int>(0);
                      driver->SetReplier([replier, requests](std::span<const std::uint8_t> w) {
                        // The second status request gets no answer; the first has already produced
                        // the t1 row, and the watch then ends with the timeout code.
                        if (w[1] == CMD_GET_STATUS && ++*requests == 2) return std::vector<Bytes>{};
                        return replier(w);
                      });
                    },
                    kExitTimeout,
                    kSampleCsvHeader + SampleCsvRow("t1"),
                    "vmd220ctl: no status reply from '/dev/fake-hid0' within 20 ms\n"}),
    [](const auto& param) { return std::string(param.param.name); });

// A driver whose status changes from one request to the next.
std::shared_ptr<FakeHidDevice> PlugChangingDriver(fake::FakeHidSystem& system,
                                                  std::vector<TDriverStatus> statuses,
                                                  std::function<bool(int)> onStatus = {}) {
  // Info requests always get the same reply. Status requests cycle through statuses by request
  // number, so with two statuses the third request gets the first status again.
  auto driver = system.Plug(DriverTraits(), false);
  auto requests = std::make_shared<int>(0);
  driver->SetReplier([statuses, requests, onStatus](std::span<const std::uint8_t> written) {
    if (written[1] == CMD_GET_INFO) return std::vector<Bytes>{InfoReport(101, "A", 100)};
    // n counts status requests from 0, and onStatus sees the number from 1. When onStatus returns
    // false that request goes unanswered, but it still counts toward the cycle.
    const int n = (*requests)++;
    if (onStatus && !onStatus(n + 1)) return std::vector<Bytes>{};  // no answer to this one
    return std::vector<Bytes>{
        StatusReport(statuses[static_cast<std::size_t>(n) % statuses.size()])};
  });
  return driver;
}

// Three status reports are requested and each is printed as one JSON object per line, with the
// times t1 to t3. The default status reads as Idle, and driverState 1 reads as Run.
TEST_F(Vmd220ctlTest, WatchPrintsCountReportsAsJsonLines) {
  TDriverStatus first;
  first.temperature = 20;
  TDriverStatus second;
  second.temperature = 21;
  second.driverState = 1;
  auto driver = PlugChangingDriver(*system, {first, second});
  const Result result = Run({"watch", "--count", "3", "--interval", "1", "--format", "json"});
  EXPECT_EQ(result.code, kExitOk) << result.err;
  std::istringstream lines(result.out);
  std::vector<std::string> objects;
  for (std::string line; std::getline(lines, line);) objects.push_back(line);
  ASSERT_EQ(objects.size(), 3u);
  const std::string expected[] = {R"({"kind":"status","time":"t1",)", R"("temperature_C":20,)",
                                  R"("temperatureText":"20 C",)", R"("temperatureBar":20,)",
                                  R"("driverStateText":"Idle",)"};
  for (const std::string& part : expected) {
    EXPECT_NE(objects[0].find(part), std::string::npos) << part << " in " << objects[0];
  }
  EXPECT_NE(objects[1].find(R"({"kind":"status","time":"t2",)"), std::string::npos);
  EXPECT_NE(objects[1].find(R"("temperatureText":"21 C")"), std::string::npos);
  EXPECT_NE(objects[1].find(R"("driverStateText":"Run")"), std::string::npos);
  EXPECT_NE(objects[2].find(R"("temperatureText":"20 C")"), std::string::npos);
  // One info request, then one status request for each counted report.
  std::vector<Bytes> expectedWrites{kInfoRequest, kStatusRequest, kStatusRequest, kStatusRequest};
  EXPECT_TRUE(WritesAre(*driver, expectedWrites));
}

// In text form each report is a Time line followed by the status block, and the blocks are
// separated by one empty line.
TEST_F(Vmd220ctlTest, WatchAsTextGivesOneBlockAReportWithItsTime) {
  PlugDriver(SampleAnswers());
  const Result result = Run({"watch", "--count", "2", "--interval", "1"});
  EXPECT_EQ(result.code, kExitOk) << result.err;
  EXPECT_EQ(result.out, "Time           t1\n" + kSampleStatusText + "\nTime           t2\n" +
                            kSampleStatusText);
}

TEST_F(Vmd220ctlTest, WatchWithoutCountGoesOnUntilInterrupted) {
  // onStatus sets the interrupt at the fourth status request and leaves that request unanswered.
  auto driver = PlugChangingDriver(*system, {SampleStatus()}, [this](int n) {
    if (n == 4) interrupt = true;  // comes from the device's thread
    return n != 4;
  });
  const Result result = Run({"watch", "--interval", "1", "--format", "csv"});
  EXPECT_EQ(result.code, kExitOk) << result.err;
  EXPECT_EQ(result.err, "");
  // The interrupt comes with the fourth request: the watch ends without waiting for its reply.
  EXPECT_EQ(result.out,
            kSampleCsvHeader + SampleCsvRow("t1") + SampleCsvRow("t2") + SampleCsvRow("t3"));
  // Five writes: the info request and four status requests, the last of them unanswered.
  EXPECT_EQ(driver->Writes().size(), 5u);
}

// The replier sets the interrupt and sends nothing back. Because the timeout is long, the run can
// only end this quickly through the interrupt, with its own exit code.
TEST_F(Vmd220ctlTest, InfoInterruptedWhileWaitingEndsWithItsOwnCode) {
  auto driver = PlugDriver();
  driver->SetReplier([this](std::span<const std::uint8_t>) {
    interrupt = true;
    return std::vector<Bytes>{};
  });
  const Result result = Run({"info", "--timeout", "60000"});
  EXPECT_EQ(result.code, kExitInterrupted);
  EXPECT_EQ(result.err, "vmd220ctl: interrupted\n");
}

// cli::Run is called directly with a stream already in a failed state. The environment sets only
// openHid, and the watch has no --count, so only the failed write can end it.
TEST_F(Vmd220ctlTest, OutputThatCannotBeWrittenEndsTheWatch) {
  PlugDriver(SampleAnswers());
  Environment env;
  env.openHid = [this] { return fake::CreateFakeHidController(system); };
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  std::ostringstream err;
  const std::vector<std::string> args{"watch", "--interval", "1"};
  EXPECT_EQ(cli::Run(args, env, out, err), kExitIo);
  EXPECT_EQ(err.str(), "vmd220ctl: cannot write the output\n");
}

// Command lines that are wrong: exit code 2, a message, and no device is even looked at.
struct UsageCase {
  std::vector<std::string> args;
  std::string message;
};

class UsageTest : public Vmd220ctlTest, public ::testing::WithParamInterface<UsageCase> {};

// A driver is plugged so that a command line accepted by mistake would find a device. hidOpened
// staying 0 shows that the refusal came before any controller was created.
TEST_P(UsageTest, IsRefusedBeforeAnyDeviceIsOpened) {
  PlugDriver();
  const Result result = Run(GetParam().args);
  EXPECT_EQ(result.code, kExitUsage);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "vmd220ctl: " + GetParam().message + "\nTry 'vmd220ctl --help'.\n");
  EXPECT_EQ(hidOpened, 0);
}

// Values are checked for form and range: 0 and -1 fall below their ranges, 1e3 is not taken as a
// number, and the 20-digit index gets the same range message despite not fitting in an int. The
// last case shows that a control character in a command name is escaped as \x1B in the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    ::testing::Values(
        UsageCase{{}, "no command given"},
        UsageCase{{"frobnicate"}, "unknown command 'frobnicate'"},
        UsageCase{{"watch", "--reconnect=yes"}, "option --reconnect takes no value"},
        UsageCase{{"status", "--reconnect"}, "option --reconnect does not apply to this command"},
        UsageCase{{"status", "--serial", "A", "--index", "0"},
                  "--path, --index and --serial exclude each other"},
        UsageCase{{"status", "--colour"}, "unknown option '--colour'"},
        UsageCase{{"status", "now"}, "unexpected argument 'now'"},
        UsageCase{{"list", "--count", "3"}, "option --count does not apply to this command"},
        UsageCase{{"list", "--path", "/dev/x"}, "option --path does not apply to this command"},
        UsageCase{{"decode", "--timeout", "5", "0b"},
                  "option --timeout does not apply to this command"},
        UsageCase{{"watch", "--interval"}, "option --interval needs a value"},
        UsageCase{{"watch", "--interval", "0"},
                  "--interval takes milliseconds from 1 to 86400000, not '0'"},
        UsageCase{{"watch", "--count", "-1"}, "--count takes a number from 1 to 10^12, not '-1'"},
        UsageCase{{"info", "--timeout", "1e3"},
                  "--timeout takes milliseconds from 1 to 600000, not '1e3'"},
        UsageCase{{"info", "--index", "99999999999999999999"},
                  "--index takes a number from 0 to 9999, not '99999999999999999999'"},
        UsageCase{{"info", "--path", ""}, "--path needs a device path"},
        UsageCase{{"info", "--path", "/dev/a", "--index", "0"},
                  "--path, --index and --serial exclude each other"},
        UsageCase{{"list", "--format", "xml"}, "--format takes text, json or csv, not 'xml'"},
        UsageCase{{"list", "--format", "json", "--format", "csv"}, "option --format given twice"},
        UsageCase{{"decode"}, "decode needs hex bytes, or - for standard input"},
        UsageCase{{"status", "--metrics", "m.prom"},
                  "option --metrics does not apply to this command"},
        UsageCase{{"watch", "--metrics", ""}, "--metrics needs a file name"},
        UsageCase{{"watch", "--metrics-interval", "1000"}, "--metrics-interval needs --metrics"},
        UsageCase{{"watch", "--metrics", "m.prom", "--metrics-interval", "99"},
                  "--metrics-interval takes milliseconds from 100 to 86400000, not '99'"},
        UsageCase{{"bad\x1b[2Jname"}, "unknown command 'bad\\x1B[2Jname'"}));

// --help after a command and -V on its own both succeed without opening a controller.
TEST_F(Vmd220ctlTest, HelpAndVersionNeedNoDevice) {
  const Result help = Run({"status", "--help"});
  EXPECT_EQ(help.code, kExitOk);
  EXPECT_TRUE(help.out.starts_with("Usage: vmd220ctl [OPTIONS] COMMAND [ARGS]\n"));
  const Result version = Run({"-V"});
  EXPECT_EQ(version.code, kExitOk);
  EXPECT_TRUE(version.out.starts_with("vmd220ctl "));
  EXPECT_EQ(hidOpened, 0);
}

// Decode reads from the fixture's input stream and skips the blank line. A line may separate bytes
// with colons as well as spaces, and a bare "-" argument leaves the device untouched.
TEST_F(Vmd220ctlTest, DecodeReadsReportsFromStandardInputOneALine) {
  in.str(
      "02 0a 65 41 00 00 00 00 00 00 00 00 64 80 bb 00 00 64 00 e8 03 b8 0b\n"
      "\n"
      "02:0b:" +
      std::string("05 08 03 00 72 06 c4 09 02 02 46 00 24 fa ff ff dc 05 00 00 3b 5e 00 00 d4 fe "
                  "e8 03\n"));
  const Result result = Run({"decode", "-"});
  EXPECT_EQ(result.code, kExitOk) << result.err;
  EXPECT_EQ(hidOpened, 0);
  EXPECT_EQ(result.out, kSampleInfoText + "\n" + kSampleStatusText);
}

// The kinds of the records of JSON lines, in order ("link lost" and "link back" for link records).
std::vector<std::string> JsonKinds(const std::string& out) {
  std::istringstream lines(out);
  std::vector<std::string> kinds;
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(R"("kind":")");
    // 8 is the length of "kind":" including its quotes, so the substring is the kind's value up to
    // its closing quote. A line without a kind is kept whole, so a stray line shows up in the
    // failure.
    kinds.push_back(at == std::string::npos ? line
                                            : line.substr(at + 8, line.find('"', at + 8) - at - 8));
    // Link records are told apart by their linkEvent: "lost", or otherwise "back".
    if (kinds.back() == "link")
      kinds.back() += line.find(R"("linkEvent":"lost")") != std::string::npos ? " lost" : " back";
  }
  return kinds;
}

// watch --reconnect goes on when the driver is unplugged and plugged in again (found again by its
// serial number), marks the gap with the time it was lost and came back, identifies the driver
// again, and counts only status reports.
TEST_F(Vmd220ctlTest, WatchReconnectGoesOnAcrossAnUnplugAndMarksTheGap) {
  // The serial number lets --serial find the driver again after it comes back under a new path.
  FakeHidDeviceTraits traits = DriverTraits();
  traits.serialNumber = u"VMD-7";
  auto driver = system->Plug(traits, false);
  auto requests = std::make_shared<int>(0);
  // The replier stores the replugged device here, so the test can inspect its writes after Run
  // returns.
  auto replacement = std::make_shared<std::shared_ptr<FakeHidDevice>>();
  auto fakeSystem = system;
  driver->SetReplier(
      [requests, replacement, fakeSystem, traits,
       weak = std::weak_ptr<FakeHidDevice>(driver)](std::span<const std::uint8_t> w) {
        if (w[1] == CMD_GET_INFO) return std::vector<Bytes>{InfoReport(101, "A", 100)};
        // requests counts status requests only, and the second one triggers the unplug.
        if (++*requests == 2) {
          // Unplugged as the second request arrives (on the device's thread), and plugged in again.
          if (auto self = weak.lock()) fakeSystem->Unplug(self);
          auto again = fakeSystem->Plug(traits);
          // The replugged device answers with a different info reply and the sample status; it
          // gets the path /dev/fake-hid1, which the "back" record names.
          again->SetReplier(DriverReplier({DriverInfo(102, "B", 100), SampleStatus()}));
          *replacement = again;
          return std::vector<Bytes>{};
        }
        return std::vector<Bytes>{StatusReport(SampleStatus())};
      });
  // --count 3 counts status records only, so the "lost" and "back" link records come in between
  // without using up the count.
  const Result result = Run({"watch", "--reconnect", "--serial", "VMD-7", "--count", "3",
                             "--interval", "1", "--timeout", "2000", "--format", "json"});
  EXPECT_EQ(result.code, kExitOk) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(JsonKinds(result.out),
            (std::vector<std::string>{"status", "link lost", "link back", "status", "status"}))
      << result.out;
  EXPECT_NE(result.out.find(R"("linkDetail":"the VMD220 at '/dev/fake-hid0' vanished")"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(R"("linkDetail":"/dev/fake-hid1")"), std::string::npos);
  ASSERT_NE(*replacement, nullptr);
  const auto again = (*replacement)->Writes();
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.front(), kInfoRequest);  // identified again before the next status request
}

// watch --reconnect against a driver that is there but does not answer at first: the log says
// so at once with a "lost" record (why: no reply), and "back" once the driver answers.
TEST_F(Vmd220ctlTest, WatchReconnectMarksADriverSilentFromTheStart) {
  // The first two info requests go unanswered, and the 100 ms timeout keeps each wait short.
  auto driver = system->Plug(DriverTraits(), false);
  auto infoRequests = std::make_shared<int>(0);
  driver->SetReplier([infoRequests](std::span<const std::uint8_t> w) {
    if (w[1] == CMD_GET_INFO) {
      if (++*infoRequests < 3) return std::vector<Bytes>{};  // silent twice
      return std::vector<Bytes>{InfoReport(101, "A", 100)};
    }
    return std::vector<Bytes>{StatusReport(SampleStatus())};
  });
  const Result result = Run({"watch", "--reconnect", "--count", "2", "--interval", "1", "--timeout",
                             "100", "--format", "json"});
  EXPECT_EQ(result.code, kExitOk) << result.err;
  EXPECT_EQ(result.err, "");
  // The silence is reported as "lost" before any status, and as "back" once the third info request
  // is answered.
  EXPECT_EQ(JsonKinds(result.out),
            (std::vector<std::string>{"link lost", "link back", "status", "status"}))
      << result.out;
  EXPECT_NE(result.out.find(R"("linkDetail":"no info reply from '/dev/fake-hid0' within 100 ms")"),
            std::string::npos)
      << result.out;
  // Exactly three info requests: the two silent ones and the one that was answered.
  EXPECT_EQ(*infoRequests, 3);
}

// --output appends, each record written out at once; a CSV file gets its header only once.
TEST_F(Vmd220ctlTest, OutputAppendsToAFileWithOneCsvHeader) {
  PlugDriver(SampleAnswers());
  // A fixed name in the test's temporary directory, removed before and after, so repeated runs of
  // the test do not add to the same file.
  const std::string file = ::testing::TempDir() + "vmd220ctl-output-test.csv";
  std::remove(file.c_str());
  for (int run = 0; run < 2; ++run) {
    // Each run appends one row, and the fixture clock keeps counting across runs, so the second
    // row is t2. The header appears only once in the expected file.
    const Result result = Run({"watch", "--count", "1", "--format", "csv", "--output", file});
    EXPECT_EQ(result.code, kExitOk) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // Opened in binary mode so that the "\r\n" line ends are read as written.
  std::ifstream saved(file, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(saved)),
                            std::istreambuf_iterator<char>());
  EXPECT_EQ(written, kSampleCsvHeader + SampleCsvRow("t1") + SampleCsvRow("t2"));
  std::remove(file.c_str());
}

// Decode input that is not a reply: exit code 7 and where the fault is; nothing on the output
// (nothing good came before it).
struct BadDecodeCase {
  std::vector<std::string> args;
  std::string stdinText;
  std::string message;
};

class BadDecodeTest : public Vmd220ctlTest, public ::testing::WithParamInterface<BadDecodeCase> {};

// Every case fails before any record is written, so standard output stays empty.
TEST_P(BadDecodeTest, IsRefusedWithItsPlace) {
  in.str(GetParam().stdinText);
  const Result result = Run(GetParam().args);
  EXPECT_EQ(result.code, kExitBadInput);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "vmd220ctl: " + GetParam().message + "\n");
}

// Hex text of a full status reply with one blank inside. Dropping its last two digits in the final
// case leaves 29 bytes, one short of the 30 that a status reply needs.
const std::string kStatusHex = "020b0508030072 06c4090202460024faffffdc0500003b5e0000d4fee803";

// Argument numbers count the hex arguments from 1 after "decode". An odd number of digits and a
// "0x" prefix are refused like a non-hex digit, and separators alone give no bytes. A short info
// reply in report 1 fails the whole run even though a valid status follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadDecodeTest,
    ::testing::Values(
        BadDecodeCase{{"decode", "02", "0g"},
                      "",
                      "bad hex input in argument 2: \"0g\" is not bytes as pairs of hex digits"},
        BadDecodeCase{{"decode", "020b0"},
                      "",
                      "bad hex input in argument 1: \"020b0\" is not bytes as pairs of hex digits"},
        BadDecodeCase{{"decode", "0x"},
                      "",
                      "bad hex input in argument 1: \"0x\" is not bytes as pairs of hex digits"},
        BadDecodeCase{{"decode", "-"},
                      "  # a comment\n\x01\x02zz\n",
                      "bad hex input in line 2: \"\\x01\\x02zz\" is not bytes as pairs of hex "
                      "digits"},
        BadDecodeCase{{"decode", ",", " "}, "", "no bytes to decode"},
        BadDecodeCase{{"decode", "-"}, "", "no bytes to decode"},
        BadDecodeCase{{"decode", "02"}, "", "report 1 has no data byte after the report ID"},
        BadDecodeCase{{"decode", "02", "0c", "00"},
                      "",
                      "report 1: its first data byte 0x0C is neither an info reply (0x0A) nor a "
                      "status reply (0x0B)"},
        BadDecodeCase{{"decode", "02 0a 65 41", ",", kStatusHex},
                      "",
                      "report 1: an info reply has at least 23 bytes with the report ID, this "
                      "one 4"},
        BadDecodeCase{{"decode", kStatusHex.substr(0, kStatusHex.size() - 2)},
                      "",
                      "report 1: a status reply has at least 30 bytes with the report ID, this "
                      "one 29"}));

}  // namespace
}  // namespace vmd::cli
