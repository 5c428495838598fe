// The text clipboard channel against a fake of FreeRDP's public clipboard channel context and an
// in-memory desktop clipboard.
#include "rdp/clipboard.h"
#include "rdp/client.h"
#include "rdp/session_record.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace rdp::clipboard;

// What the client sent on the fake channel.
struct Sent {
    std::mutex mutex;
    std::vector<uint32_t> capability_flags;
    std::vector<std::vector<uint32_t>> format_lists;
    std::vector<uint16_t> list_responses;
    std::vector<uint32_t> data_requests;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> data_responses;
};
Sent SENT;

UINT sent_capabilities(CliprdrClientContext *, const CLIPRDR_CAPABILITIES *caps) {
    std::lock_guard lock(SENT.mutex);
    auto *general = reinterpret_cast<const CLIPRDR_GENERAL_CAPABILITY_SET *>(caps->capabilitySets);
    SENT.capability_flags.push_back(general->generalFlags);
    return 0;
}
UINT sent_format_list(CliprdrClientContext *, const CLIPRDR_FORMAT_LIST *list) {
    std::lock_guard lock(SENT.mutex);
    std::vector<uint32_t> ids;
    for (UINT32 i = 0; i < list->numFormats; ++i) ids.push_back(list->formats[i].formatId);
    SENT.format_lists.push_back(ids);
    return 0;
}
UINT sent_list_response(CliprdrClientContext *, const CLIPRDR_FORMAT_LIST_RESPONSE *response) {
    std::lock_guard lock(SENT.mutex);
    SENT.list_responses.push_back(response->common.msgFlags);
    return 0;
}
// FreeRDP's channel keeps lastRequestedFormatId for the server's requests, not for these.
UINT sent_data_request(CliprdrClientContext *, const CLIPRDR_FORMAT_DATA_REQUEST *request) {
    std::lock_guard lock(SENT.mutex);
    SENT.data_requests.push_back(request->requestedFormatId);
    return 0;
}
UINT sent_data_response(CliprdrClientContext *, const CLIPRDR_FORMAT_DATA_RESPONSE *response) {
    std::lock_guard lock(SENT.mutex);
    const uint8_t *data = response->requestedFormatData;
    SENT.data_responses.push_back(
        {response->common.msgFlags,
         std::vector<uint8_t>(data, data ? data + response->common.dataLen : data)});
    return 0;
}

// The desktop clipboard shared by every handle the opener gives out.
struct Desktop {
    std::mutex mutex;
    std::optional<std::string> text;
    int writes = 0;
};

class MemoryClipboard : public DesktopClipboard {
public:
    explicit MemoryClipboard(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
    common::Result<SharedText> read_text(std::chrono::milliseconds) override {
        std::lock_guard lock(desktop_->mutex);
        return desktop_->text ? std::make_shared<const std::string>(*desktop_->text) : nullptr;
    }
    common::Result<void> write_text(SharedText text) override {
        std::lock_guard lock(desktop_->mutex);
        desktop_->text = *text;
        ++desktop_->writes;
        return {};
    }

private:
    std::shared_ptr<Desktop> desktop_;
};

std::vector<uint8_t> utf16(std::u16string_view text, bool terminate = true) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(uint8_t(unit & 0xFF));
        bytes.push_back(uint8_t(unit >> 8));
    }
    if (terminate) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

TEST(ClipboardFormats, TextFormatIsChosenAmongTheFirst1024) {
    auto formats = [](std::initializer_list<uint32_t> ids) {
        std::vector<CLIPRDR_FORMAT> list;
        for (uint32_t id : ids) list.push_back(CLIPRDR_FORMAT{id, nullptr});
        return list;
    };
    auto a = formats({CF_TEXT_ID, 49000, CF_UNICODETEXT_ID});
    EXPECT_EQ(choose_text_format(a.data(), uint32_t(a.size())), CF_UNICODETEXT_ID);
    auto b = formats({2, CF_TEXT_ID});
    EXPECT_EQ(choose_text_format(b.data(), uint32_t(b.size())), CF_TEXT_ID);
    auto c = formats({2, 8, 15});
    EXPECT_EQ(choose_text_format(c.data(), uint32_t(c.size())), std::nullopt);
    std::vector<CLIPRDR_FORMAT> many(2000, CLIPRDR_FORMAT{49152, nullptr});
    many[1499].formatId = CF_UNICODETEXT_ID;
    EXPECT_EQ(choose_text_format(many.data(), 2000), std::nullopt);
    many[1023].formatId = CF_TEXT_ID;
    EXPECT_EQ(choose_text_format(many.data(), 2000), CF_TEXT_ID);
}

TEST(ClipboardFormats, ServerTextIsDecodedOrRefused) {
    struct Case {
        uint32_t format;
        std::vector<uint8_t> data;
        std::optional<std::string> text;
    } cases[] = {
        {CF_TEXT_ID, {'a', 'b', 'c', 0, 0, 0}, "abc"},
        {CF_TEXT_ID, {'a', '\r', '\n', 'b', 0}, "a\r\nb"},
        {CF_TEXT_ID, {0xC3, 0x28, 0}, std::nullopt},
        {CF_UNICODETEXT_ID, utf16(u"h\u00e9!"), "h\xC3\xA9!"},
        {CF_UNICODETEXT_ID, utf16(u"\U0001F600"), "\xF0\x9F\x98\x80"},
        {CF_UNICODETEXT_ID, {'h', 0, 'i', 0, 0}, std::nullopt},
        {CF_UNICODETEXT_ID,
         utf16(u"a\xD800"
               u"b"),
         std::nullopt},
        {CF_UNICODETEXT_ID, utf16(u"a\xDC00"), std::nullopt},
        {CF_UNICODETEXT_ID, {0}, std::nullopt},
        {CF_UNICODETEXT_ID, utf16(u"x\r\ny", false), "x\r\ny"},
        {2, {'a', 0}, std::nullopt},
    };
    for (auto &c : cases) EXPECT_EQ(decode_server_text(c.format, c.data), c.text);
    EXPECT_EQ(encode_for_server(CF_TEXT_ID, "a\nb"), (std::vector<uint8_t>{'a', '\n', 'b', 0}));
    EXPECT_EQ(encode_for_server(CF_UNICODETEXT_ID, "\xC3\xA9\n"),
              (std::vector<uint8_t>{0xE9, 0, '\n', 0, 0, 0}));
}

class ClipboardChannel : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard lock(SENT.mutex);
            SENT.capability_flags.clear();
            SENT.format_lists.clear();
            SENT.list_responses.clear();
            SENT.data_requests.clear();
            SENT.data_responses.clear();
        }
        desktop_ = std::make_shared<Desktop>();
        set_clipboard_opener([desktop = desktop_]() -> common::Result<std::unique_ptr<DesktopClipboard>> {
            return std::unique_ptr<DesktopClipboard>(std::make_unique<MemoryClipboard>(desktop));
        });
        instance_.ContextSize = sizeof(rdp::SessionContext);
        extended_.context.instance = &instance_;
        extended_.record = &session_;
        cliprdr_ = make_channel();
        input_.emplace(session_.take_input());
    }
    void TearDown() override {
        deactivate_all_clipboard(session_);
        set_clipboard_opener(nullptr);
    }

    static std::unique_ptr<CliprdrClientContext> make_channel() {
        auto channel = std::make_unique<CliprdrClientContext>();
        *channel = CliprdrClientContext{};
        channel->ClientCapabilities = sent_capabilities;
        channel->ClientFormatList = sent_format_list;
        channel->ClientFormatListResponse = sent_list_response;
        channel->ClientFormatDataRequest = sent_data_request;
        channel->ClientFormatDataResponse = sent_data_response;
        return channel;
    }

    void set_local(std::optional<std::string> text) {
        std::lock_guard lock(desktop_->mutex);
        desktop_->text = std::move(text);
    }

    void server_sends(uint32_t format, const std::vector<uint8_t> &data, uint32_t length = 0) {
        CLIPRDR_FORMAT_LIST list{};
        CLIPRDR_FORMAT offered{format, nullptr};
        list.numFormats = 1;
        list.formats = &offered;
        cliprdr_->ServerFormatList(cliprdr_.get(), &list);
        CLIPRDR_FORMAT_DATA_RESPONSE response{};
        response.common.msgFlags = CB_RESPONSE_OK;
        response.common.dataLen = length ? length : uint32_t(data.size());
        response.requestedFormatData = data.data();
        cliprdr_->ServerFormatDataResponse(cliprdr_.get(), &response);
    }

    // Waits for the monitor to queue an announcement; returns its channel.
    std::optional<CliprdrClientContext *> next_announce(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto event = input_->try_recv())
                if (auto *announce = std::get_if<rdp::RdpInputEvent::ClipboardAnnounce>(&event->value))
                    return announce->cliprdr;
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    std::shared_ptr<Desktop> desktop_;
    rdp::SessionRecord session_{300, {}};
    freerdp instance_{};
    rdp::SessionContext extended_{};
    rdpContext *const context_ = &extended_.context;
    std::unique_ptr<CliprdrClientContext> cliprdr_;
    std::optional<rdp::InputReceiver> input_;
};

TEST_F(ClipboardChannel, TextTravelsBothWaysWithoutEchoingServerText) {
    app_cliprdr_connected(context_, cliprdr_.get());
    ASSERT_NE(cliprdr_->MonitorReady, nullptr);
    EXPECT_EQ(session_.clipboard().current_channel(), cliprdr_.get());
    cliprdr_->MonitorReady(cliprdr_.get(), nullptr);
    {
        std::lock_guard lock(SENT.mutex);
        EXPECT_EQ(SENT.capability_flags, std::vector<uint32_t>{2});
        EXPECT_EQ(SENT.format_lists, std::vector<std::vector<uint32_t>>{{13}});
    }

    server_sends(CF_UNICODETEXT_ID, utf16(u"from server\r\n"));
    {
        std::lock_guard lock(SENT.mutex);
        EXPECT_EQ(SENT.list_responses, std::vector<uint16_t>{CB_RESPONSE_OK});
        EXPECT_EQ(SENT.data_requests, std::vector<uint32_t>{13});
    }
    {
        std::lock_guard lock(desktop_->mutex);
        EXPECT_EQ(desktop_->text, "from server\r\n");
    }
    EXPECT_EQ(next_announce(1200ms), std::nullopt) << "the server's own text is not announced back";

    set_local("typed \xC3\xA9 locally\n");
    EXPECT_EQ(next_announce(2s), cliprdr_.get());
    EXPECT_EQ(next_announce(1200ms), std::nullopt) << "an unchanged clipboard is announced once";

    CLIPRDR_FORMAT_DATA_REQUEST request{};
    request.requestedFormatId = CF_UNICODETEXT_ID;
    cliprdr_->ServerFormatDataRequest(cliprdr_.get(), &request);
    request.requestedFormatId = CF_TEXT_ID;
    cliprdr_->ServerFormatDataRequest(cliprdr_.get(), &request);
    request.requestedFormatId = 8;
    cliprdr_->ServerFormatDataRequest(cliprdr_.get(), &request);
    set_local(std::nullopt);
    request.requestedFormatId = CF_UNICODETEXT_ID;
    cliprdr_->ServerFormatDataRequest(cliprdr_.get(), &request);
    std::lock_guard lock(SENT.mutex);
    ASSERT_EQ(SENT.data_responses.size(), 4u);
    EXPECT_EQ(SENT.data_responses[0].first, CB_RESPONSE_OK);
    EXPECT_EQ(SENT.data_responses[0].second, utf16(u"typed \u00e9 locally\n"));
    EXPECT_EQ(SENT.data_responses[1].second,
              (std::vector<uint8_t>{'t', 'y', 'p', 'e', 'd', ' ', 0xC3, 0xA9, ' ', 'l', 'o', 'c', 'a', 'l',
                                    'l', 'y', '\n', 0}));
    for (size_t i : {2u, 3u}) {
        EXPECT_EQ(SENT.data_responses[i].first, CB_RESPONSE_FAIL);
        EXPECT_TRUE(SENT.data_responses[i].second.empty());
    }
}

TEST_F(ClipboardChannel, MalformedAndOversizedServerPayloadsLeaveTheClipboardAlone) {
    app_cliprdr_connected(context_, cliprdr_.get());
    set_local("kept");
    server_sends(CF_UNICODETEXT_ID, {'a', 0, 'b', 0, 0});
    server_sends(CF_UNICODETEXT_ID, utf16(u"bad\xD83D"));
    std::vector<uint8_t> small = {'x', 0};
    server_sends(CF_TEXT_ID, small, uint32_t(MAX_SERVER_PAYLOAD + 1));
    std::lock_guard lock(desktop_->mutex);
    EXPECT_EQ(desktop_->text, "kept");
    EXPECT_EQ(desktop_->writes, 0);
}

TEST_F(ClipboardChannel, DuplicateAndReplacedChannelsKeepOneMonitorAndStopPromptly) {
    app_cliprdr_connected(context_, cliprdr_.get());
    app_cliprdr_connected(context_, cliprdr_.get());
    set_local("copied once");
    EXPECT_EQ(next_announce(2s), cliprdr_.get());
    EXPECT_EQ(next_announce(1200ms), std::nullopt) << "a duplicate connect starts no second monitor";

    auto newer = make_channel();
    app_cliprdr_connected(context_, newer.get());
    set_local("copied after the replacement");
    EXPECT_EQ(next_announce(2s), newer.get());
    for (auto late = next_announce(1200ms); late; late = next_announce(1200ms))
        EXPECT_EQ(*late, newer.get()) << "the stale monitor is stopped";
    EXPECT_EQ(session_.clipboard().current_channel(), newer.get());

    app_cliprdr_disconnected(context_, cliprdr_.get());
    EXPECT_EQ(session_.clipboard().current_channel(), newer.get())
        << "a late disconnect of the old channel leaves the new one";
    EXPECT_EQ(cliprdr_->custom, nullptr);

    // An announce queued for the old channel is dropped; the current one is sent.
    {
        std::lock_guard lock(SENT.mutex);
        SENT.format_lists.clear();
    }
    rdp::client::dispatch_input(session_, {rdp::RdpInputEvent::ClipboardAnnounce{cliprdr_.get()}});
    rdp::client::dispatch_input(session_, {rdp::RdpInputEvent::ClipboardAnnounce{nullptr}});
    {
        std::lock_guard lock(SENT.mutex);
        EXPECT_TRUE(SENT.format_lists.empty());
    }
    rdp::client::dispatch_input(session_, {rdp::RdpInputEvent::ClipboardAnnounce{newer.get()}});
    {
        std::lock_guard lock(SENT.mutex);
        EXPECT_EQ(SENT.format_lists, std::vector<std::vector<uint32_t>>{{13}});
    }

    deactivate_all_clipboard(session_);
    EXPECT_EQ(session_.clipboard().current_channel(), nullptr);
    EXPECT_EQ(newer->custom, nullptr);
    set_local("after the end");
    EXPECT_EQ(next_announce(1200ms), std::nullopt) << "no announcement after the session ended";
}

TEST_F(ClipboardChannel, WithoutADesktopClipboardTheServerStillGetsAnswers) {
    set_clipboard_opener(nullptr);
    app_cliprdr_connected(context_, cliprdr_.get());
    server_sends(CF_UNICODETEXT_ID, utf16(u"lost"));
    CLIPRDR_FORMAT_DATA_REQUEST request{};
    request.requestedFormatId = CF_UNICODETEXT_ID;
    cliprdr_->ServerFormatDataRequest(cliprdr_.get(), &request);
    std::lock_guard lock(SENT.mutex);
    ASSERT_EQ(SENT.data_responses.size(), 1u);
    EXPECT_EQ(SENT.data_responses[0].first, CB_RESPONSE_FAIL);
}

}  // namespace
