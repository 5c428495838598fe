// The add-in provider against modules built into a directory of the test tree, and FreeRDP's
// built-in channel table as the fallback.
#include "peers/process.h"
#include "rdp/client.h"
#include "rdp/ffi.h"
#include "unconnected_session.h"

#include <freerdp/addin.h>
#include <freerdp/channels/rdpdr.h>
#include <freerdp/client/channels.h>
#include <freerdp/settings.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The build passes the module directory in as a macro. Each fixture test needs the modules to be
// there already, since nothing here creates them.
std::string test_addin_dir() { return QUINTARIS_TEST_ADDIN_DIR; }

// The value a test module's entry answers, or -1 for no entry.
int entry_value(PVIRTUALCHANNELENTRY entry) {
    if (!entry) return -1;
    // A test module's entry is a plain function that returns its number, so the pointer is cast
    // back to that signature through void *. Use this only on a pointer known to come from the
    // test directory: a built-in channel's entry would run here with a null argument.
    return reinterpret_cast<int (*)(void *)>(reinterpret_cast<void *>(entry))(nullptr);
}

// The search directory belongs to the process, not to a session: ffi_addin_provider is never told
// it. Each test therefore starts by pointing it at the test modules, and a failure to do so ends
// the test before its body runs.
class AddinProvider : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ffi_set_addin_path(test_addin_dir().c_str())); }
    // Passing null would leave the old directory in force, so the path is moved to one that does
    // not exist. Later tests of the process then cannot pick up the test modules.
    void TearDown() override { ffi_set_addin_path("/nonexistent-quintaris-addins"); }
};

TEST_F(AddinProvider, FindsModulesOfTheDirectoryByTheirNamingRules) {
    // The subsystem alone settles both names, so no flag is needed: the module is
    // rdpsnd-client-pulse and its entry freerdp_rdpsnd_client_subsystem_entry.
    EXPECT_EQ(entry_value(ffi_addin_provider("rdpsnd", "pulse", nullptr, 0)), 101);
    EXPECT_EQ(entry_value(ffi_addin_provider("rdpgfx", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DYNAMIC)), 102)
        << "found as rdpgfx-client.so, the second candidate";
    // The channel's long name has to lead to the same module as rdpgfx, hence 102 again.
    EXPECT_EQ(entry_value(ffi_addin_provider("Microsoft::Windows::RDS::Graphics", nullptr, nullptr,
                                             FREERDP_ADDIN_CHANNEL_DYNAMIC)),
              102);
    EXPECT_EQ(entry_value(ffi_addin_provider("Microsoft::Windows::RDS::DisplayControl", nullptr, nullptr,
                                             FREERDP_ADDIN_CHANNEL_DYNAMIC)),
              104)
        << "libdisp-client.so exports neither name, so disp-client.so is tried next";
}

// Takes the place of the device manager's registration. Nobody keeps the device, so it is released
// at once through its own Free, whose result becomes the result of the registration.
UINT no_registration(DEVMAN *, DEVICE *device) { return device->Free(device); }

TEST_F(AddinProvider, TheDriveDeviceIsTheProgramsOwnHoweverItIsAskedFor) {
    // This first answer is the reference. The requests below vary the entry name and the flags,
    // and each must give the same pointer, even where the entry name is made up.
    const PVIRTUALCHANNELENTRY drive = ffi_addin_provider("drive", nullptr, "DeviceServiceEntry", 0);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(ffi_addin_provider("drive", nullptr, "DeviceServiceEntry", FREERDP_ADDIN_CHANNEL_DEVICE),
              drive);
    EXPECT_EQ(ffi_addin_provider("drive", nullptr, nullptr, 0), drive);
    EXPECT_EQ(ffi_addin_provider("drive", nullptr, "AnyEntry", FREERDP_ADDIN_CHANNEL_DYNAMIC), drive);

    // Each pass has its own session, so the lookup by the name "Docs" can only find the device
    // added with this pass's read_only value.
    for (BOOL read_only : {TRUE, FALSE}) {
        UnconnectedSession session;
        ASSERT_TRUE(ffi_add_drive_device(session.context(), "Docs", "/tmp", read_only));
        DEVICE_SERVICE_ENTRY_POINTS points{};
        points.RegisterDevice = no_registration;
        // The entry gets the device as the settings hold it, so ffi_add_drive_device must have run
        // before this lookup.
        points.device = freerdp_device_collection_find(session.settings(), "Docs");
        points.rdpcontext = session.context();
        EXPECT_EQ(reinterpret_cast<PDEVICE_SERVICE_ENTRY>(reinterpret_cast<void *>(drive))(&points),
                  UINT(CHANNEL_RC_OK))
            << "the directory's libdrive-client.so (which would answer 106) is never entered";
    }
}

TEST_F(AddinProvider, NeverServesDeviceRedirectionOrNamesThatLeaveTheDirectory) {
    // Device redirection is refused even with a complete request, one whose flags do give an entry
    // name (VirtualChannelEntryEx).
    EXPECT_EQ(ffi_addin_provider("rdpdr", nullptr, nullptr,
                                 FREERDP_ADDIN_CHANNEL_STATIC | FREERDP_ADDIN_CHANNEL_ENTRYEX),
              nullptr);
    EXPECT_EQ(ffi_addin_provider(nullptr, nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DYNAMIC), nullptr);
    // A separator is refused in each of the three parts of a request: the name here, then the
    // subsystem, then the type.
    EXPECT_EQ(ffi_addin_provider("../rdpgfx", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DYNAMIC), nullptr);
    EXPECT_EQ(ffi_addin_provider("rdpsnd", "../pulse", nullptr, 0), nullptr);
    EXPECT_EQ(ffi_addin_provider("rdpsnd", "pulse", "a/b", 0), nullptr);
    // The module exists and is found with the dynamic flag. With flags 0, no subsystem and no
    // type, nothing says which entry to look up, so the answer is null.
    EXPECT_EQ(ffi_addin_provider("rdpgfx", nullptr, nullptr, 0), nullptr) << "no entry kind and no type";
}

TEST_F(AddinProvider, FallsBackToTheBuiltInChannels) {
    // Replaces the directory chosen by SetUp, so whatever is found below cannot come from a test
    // module.
    ASSERT_TRUE(ffi_set_addin_path("/nonexistent-quintaris-addins"));
    PVIRTUALCHANNELENTRY disp = ffi_addin_provider("disp", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DYNAMIC);
    EXPECT_NE(disp, nullptr);
    // Comparing with FreeRDP's own lookup shows where the entry came from; a non-null pointer
    // alone would not.
    EXPECT_EQ(disp, freerdp_channels_load_static_addin_entry("disp", nullptr, nullptr,
                                                             FREERDP_ADDIN_CHANNEL_DYNAMIC));
    EXPECT_NE(ffi_addin_provider("drive", nullptr, "DeviceServiceEntry", FREERDP_ADDIN_CHANNEL_DEVICE),
              nullptr);
    EXPECT_EQ(ffi_addin_provider("no-such-channel", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DYNAMIC),
              nullptr);
}

// These functions only build strings, so no directory and no fixture are needed. A base name is
// the channel, "client", then the subsystem and the type where given, joined by hyphens.
TEST(AddinNames, BaseAndEntryNamesFollowTheRequest) {
    EXPECT_EQ(rdp::ffi::addin_base_name("rdpsnd", "pulse", nullptr), "rdpsnd-client-pulse");
    EXPECT_EQ(rdp::ffi::addin_base_name("urbdrc", "libusb", "manager"), "urbdrc-client-libusb-manager");
    EXPECT_EQ(rdp::ffi::addin_base_name("drive", nullptr, nullptr), "drive-client");
    // A subsystem decides the entry name even when the flags are 0.
    EXPECT_EQ(rdp::ffi::addin_entry_name("rdpsnd", "pulse", nullptr, 0),
              "freerdp_rdpsnd_client_subsystem_entry");
    EXPECT_EQ(rdp::ffi::addin_entry_name("x", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_STATIC),
              "VirtualChannelEntry");
    // The ENTRYEX flag only changes which static entry is asked for; the same request without it
    // gives VirtualChannelEntry.
    EXPECT_EQ(rdp::ffi::addin_entry_name("x", nullptr, nullptr,
                                         FREERDP_ADDIN_CHANNEL_STATIC | FREERDP_ADDIN_CHANNEL_ENTRYEX),
              "VirtualChannelEntryEx");
    EXPECT_EQ(rdp::ffi::addin_entry_name("x", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DEVICE),
              "DeviceServiceEntry");
    // An explicit type is taken as the entry name unchanged.
    EXPECT_EQ(rdp::ffi::addin_entry_name("x", nullptr, "CustomEntry", 0), "CustomEntry");
    EXPECT_EQ(rdp::ffi::addin_channel_alias("RDPGFX"), "rdpgfx");
}

// Whether the provider finds the graphics channel in the test directory, whose module answers
// 102, rather than among FreeRDP's built-in channels.
bool graphics_from_test_directory() {
    const PVIRTUALCHANNELENTRY found =
        ffi_addin_provider("rdpgfx", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DYNAMIC);
    const PVIRTUALCHANNELENTRY built_in =
        freerdp_channels_load_static_addin_entry("rdpgfx", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DYNAMIC);
    // The order matters: entry_value calls the pointer, so it may run only once the pointer is
    // known to be neither null nor FreeRDP's real channel entry.
    return found && found != built_in && entry_value(found) == 102;
}

TEST_F(AddinProvider, OnlyAnAbsoluteDirectoryPathThatFitsIsSearched) {
    ASSERT_TRUE(graphics_from_test_directory());
    // The slash and 4094 letters make 4095 characters, the longest path accepted here. One letter
    // more, tried below, is refused.
    EXPECT_TRUE(ffi_set_addin_path(("/" + std::string(4094, 'a')).c_str()));
    // The good directory is set again before each refusal. The failed search afterwards then shows
    // that a refused path also ends the use of the directory before it.
    ASSERT_TRUE(ffi_set_addin_path(test_addin_dir().c_str()));
    EXPECT_FALSE(ffi_set_addin_path(("/" + std::string(4095, 'a')).c_str()));
    EXPECT_FALSE(graphics_from_test_directory()) << "a path that does not fit is refused, never cut";
    ASSERT_TRUE(ffi_set_addin_path(test_addin_dir().c_str()));
    EXPECT_FALSE(ffi_set_addin_path("freerdp-addins"));
    EXPECT_FALSE(graphics_from_test_directory()) << "a relative path is refused";
    ASSERT_TRUE(ffi_set_addin_path(test_addin_dir().c_str()));
    // Null is reported as a failure too, but unlike a refused path it leaves the current directory
    // in use, so the directory need not be set again before the next check.
    EXPECT_FALSE(ffi_set_addin_path(nullptr));
    EXPECT_TRUE(graphics_from_test_directory()) << "no path changes nothing";
    const char with_zero[] = "/nonexistent-quintaris-addins\0tail";
    // The explicit length drops only the closing zero and keeps the one in the middle along with
    // "tail". Cut at that zero, the path would name a missing directory and the search below would
    // fail.
    rdp::ffi::init_bundled_addins(std::string(with_zero, sizeof with_zero - 1));
    EXPECT_TRUE(graphics_from_test_directory()) << "a path with a zero byte is ignored";
}

TEST_F(AddinProvider, ADirectoryPathIsReadAsUtf8) {
    peers::TempDir home;
    // The three bytes EF BF BD are U+FFFD in UTF-8, so the directory on disk carries the
    // replacement character itself.
    const std::filesystem::path named = home.path() / "caf\xEF\xBF\xBD";
    std::filesystem::create_directory(named);
    std::filesystem::copy_file(std::filesystem::path(test_addin_dir()) / "rdpgfx-client.so",
                               named / "rdpgfx-client.so");
    // A lone E9 byte is not valid UTF-8. Once it is replaced by U+FFFD, the path names the
    // directory made above.
    rdp::ffi::init_bundled_addins((home.path() / "caf\xe9").string());
    EXPECT_TRUE(graphics_from_test_directory()) << "the invalid byte is read as U+FFFD";
}

TEST(AddinLatency, AudioLatencyIsClampedOrDefaults) {
    struct Case {
        const char *value;
        int latency;
    } cases[] = {{"5", 20},      {"2500", 2000}, {"250", 250},
                 {"250ms", 400}, {"", 400},      {"  +300", 300},
                 {"-5", 20},     {"+", 400},     {"99999999999999999999", 2000}};
    for (auto &c : cases) {
        setenv("QUINTARIS_RDPSND_LATENCY", c.value, 1);
        EXPECT_EQ(rdp::ffi::rdpsnd_latency_ms(), c.latency) << c.value;
    }
    unsetenv("QUINTARIS_RDPSND_LATENCY");
    EXPECT_EQ(rdp::ffi::rdpsnd_latency_ms(), 400);
}

std::vector<std::string> arguments_of(const ADDIN_ARGV *channel) {
    std::vector<std::string> args;
    // A channel that was not found arrives as null and gives an empty list, so a failed lookup
    // shows up as a mismatch, not a crash. The first argument is the channel's own name.
    for (int k = 0; channel && k < channel->argc; ++k) args.emplace_back(channel->argv[k]);
    return args;
}

// The dynamic channels listed in the settings, each as its argument list.
std::vector<std::vector<std::string>> dynamic_channels(rdpSettings *settings) {
    std::vector<std::vector<std::string>> out;
    UINT32 count = freerdp_settings_get_uint32(settings, FreeRDP_DynamicChannelCount);
    for (UINT32 i = 0; i < count; ++i)
        out.push_back(arguments_of(static_cast<const ADDIN_ARGV *>(
            freerdp_settings_get_pointer_array(settings, FreeRDP_DynamicChannelArray, i))));
    return out;
}

TEST(ChannelLoading, ChannelListsFollowSettingsAndEnvironment) {
    UnconnectedSession session;
    rdpContext *context = session.context();
    rdpSettings *settings = context->settings;
    // The environment is shared by the process, so both variables are put into a known state
    // before the first load.
    unsetenv("QUINTARIS_DISABLE_RDPGFX");
    setenv("QUINTARIS_RDPSND_LATENCY", "250", 1);
    freerdp_settings_set_bool(settings, FreeRDP_SupportDisplayControl, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_AudioPlayback, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_AudioCapture, TRUE);
    EXPECT_GE(ffi_load_bundled_channels(context), 1) << "drdynvc always loads";
    // The second load runs on the lists the first one filled; without a rebuild each channel would
    // be listed twice.
    ffi_load_bundled_channels(context);
    using Args = std::vector<std::string>;
    EXPECT_EQ(dynamic_channels(settings),
              (std::vector<Args>{{"disp"},
                                 {"rdpgfx"},
                                 {"rdpsnd", "sys:pulse", "format:1", "latency:250"},
                                 {"audin", "sys:pulse", "format:1"}}))
        << "rebuilt on every load, never duplicated";
    EXPECT_EQ(arguments_of(freerdp_static_channel_collection_find(settings, "rdpsnd")),
              (Args{"rdpsnd", "sys:pulse", "format:1", "latency:250"}))
        << "sound is offered on the static channel too";

    // With this variable set, rdpgfx goes, and the sound channels lose their format and latency
    // arguments too, although the latency variable is still 250.
    setenv("QUINTARIS_DISABLE_RDPGFX", "", 1);
    freerdp_settings_set_bool(settings, FreeRDP_SupportDisplayControl, FALSE);
    ffi_load_bundled_channels(context);
    EXPECT_EQ(dynamic_channels(settings),
              (std::vector<Args>{{"rdpsnd", "sys:pulse"}, {"audin", "sys:pulse"}}));
    EXPECT_EQ(arguments_of(freerdp_static_channel_collection_find(settings, "rdpsnd")),
              (Args{"rdpsnd", "sys:pulse"}));
    freerdp_settings_set_bool(settings, FreeRDP_AudioPlayback, FALSE);
    ffi_load_bundled_channels(context);
    // Earlier loads put rdpsnd into the static collection, so a load with playback off has to take
    // it out again, not merely skip adding it.
    EXPECT_EQ(freerdp_static_channel_collection_find(settings, "rdpsnd"), nullptr);
    unsetenv("QUINTARIS_DISABLE_RDPGFX");
    unsetenv("QUINTARIS_RDPSND_LATENCY");
    EXPECT_EQ(ffi_load_bundled_channels(nullptr), 0);
}

}  // namespace
