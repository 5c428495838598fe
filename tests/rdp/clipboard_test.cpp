// The text clipboard channel against a fake of FreeRDP's public clipboard channel context and an
// in-memory desktop clipboard.
#include "rdp/clipboard.h"
#include "rdp/client.h"
#include "rdp/session_record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace rdp::clipboard;

// What the client sent on the fake channel.
struct Sent {
    // The callbacks below record on whichever thread calls the channel, which in two tests is a
    // thread of the test's own, so the vectors are touched only under this lock.
    std::mutex mutex;
    std::vector<uint32_t> capability_flags;
    std::vector<std::vector<uint32_t>> format_lists;
    std::vector<uint16_t> list_responses;
    std::vector<uint32_t> data_requests;
    // Each entry pairs the message flags with a copy of the payload, and a refusal without data
    // leaves an empty payload.
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> data_responses;
};
// The channel's callbacks are plain function pointers that can capture nothing, so they record
// into this global; SetUp empties it so that no test sees another's messages.
Sent SENT;

UINT sent_capabilities(CliprdrClientContext *, const CLIPRDR_CAPABILITIES *caps) {
    std::lock_guard lock(SENT.mutex);
    // Only the first capability set is looked at, and the cast takes it to be the general one.
    auto *general = reinterpret_cast<const CLIPRDR_GENERAL_CAPABILITY_SET *>(caps->capabilitySets);
    SENT.capability_flags.push_back(general->generalFlags);
    return 0;
}
UINT sent_format_list(CliprdrClientContext *, const CLIPRDR_FORMAT_LIST *list) {
    std::lock_guard lock(SENT.mutex);
    // The ids are copied because the list belongs to the caller and need not outlive the call.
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
    // A refusal may carry no data. With a null pointer both ends of the range are null, which
    // gives an empty vector whatever dataLen says; otherwise exactly dataLen bytes are copied.
    const uint8_t *data = response->requestedFormatData;
    SENT.data_responses.push_back(
        {response->common.msgFlags,
         std::vector<uint8_t>(data, data ? data + response->common.dataLen : data)});
    return 0;
}

// The desktop clipboard shared by every handle the opener gives out. While `reading` is set, a
// text copied in another program is still on its way: a read waits for it as long as it may and
// then fails.
struct Desktop {
    // Guards every other member. The handles are used by the code under test on its own threads
    // while the test changes the text.
    std::mutex mutex;
    std::condition_variable read;
    std::optional<std::string> text;
    bool reading = false;
    // Counts only writes made through a handle. set_local changes the text directly, so a test can
    // tell the client's writes from its own.
    int writes = 0;
    int waits = 0;  // reads that waited for a text on its way
};

class MemoryClipboard : public DesktopClipboard {
public:
    explicit MemoryClipboard(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
    // There are two ways to come back without a text: a null result means that the clipboard holds
    // none, while a failure means that the read ran out of time.
    common::Result<SharedText> read_text(std::chrono::milliseconds wait) override {
        std::unique_lock lock(desktop_->mutex);
        // A read that may not wait is not counted. The count goes up under the lock before the
        // wait releases it, so a test that sees it above zero knows that the reader has got as far
        // as the wait.
        if (desktop_->reading && wait.count() > 0) ++desktop_->waits;
        // With `reading` clear the condition holds at once and even a wait of zero succeeds. With
        // it set, the read blocks for the whole of `wait` and then fails; the lock is free
        // meanwhile, so the test can look at `waits`.
        if (!desktop_->read.wait_for(lock, wait, [&] { return !desktop_->reading; }))
            return common::fail("still being read");
        // The reader gets its own copy, which a later set_local cannot change under it.
        return desktop_->text ? std::make_shared<const std::string>(*desktop_->text) : nullptr;
    }
    common::Result<void> write_text(SharedText text) override {
        std::lock_guard lock(desktop_->mutex);
        // The pointer is followed without a check, so callers must pass a text.
        desktop_->text = *text;
        ++desktop_->writes;
        return {};
    }

private:
    std::shared_ptr<Desktop> desktop_;
};

// Writes the low byte of each unit first, whatever the host's byte order: U+00E9 becomes E9 00.
// Units are not checked, so an unpaired surrogate goes through as it is, which the tests for
// malformed text rely on. The terminator is one zero unit, two bytes.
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
    // The plain text format comes first in the list and Unicode last, so this passes only if
    // Unicode is preferred wherever it stands.
    auto a = formats({CF_TEXT_ID, 49000, CF_UNICODETEXT_ID});
    EXPECT_EQ(choose_text_format(a.data(), uint32_t(a.size())), CF_UNICODETEXT_ID);
    auto b = formats({2, CF_TEXT_ID});
    EXPECT_EQ(choose_text_format(b.data(), uint32_t(b.size())), CF_TEXT_ID);
    auto c = formats({2, 8, 15});
    EXPECT_EQ(choose_text_format(c.data(), uint32_t(c.size())), std::nullopt);
    std::vector<CLIPRDR_FORMAT> many(2000, CLIPRDR_FORMAT{49152, nullptr});
    // Index 1499 lies past the first 1024 entries, so even the preferred format is not found
    // there.
    many[1499].formatId = CF_UNICODETEXT_ID;
    EXPECT_EQ(choose_text_format(many.data(), 2000), std::nullopt);
    // Index 1023 is the last one still looked at. The result is plain text although Unicode stands
    // at 1499, which shows that the later entry is ignored and not merely ranked lower.
    many[1023].formatId = CF_TEXT_ID;
    EXPECT_EQ(choose_text_format(many.data(), 2000), CF_TEXT_ID);
}

// Decoding is strict and encoding is lenient: malformed text from the server is refused whole,
// while malformed local text is still sent with replacements. In the last check 0xFF gives one
// U+FFFD, and the cut sequence E2 82 gives one for both its bytes, before the "b" as well as at
// the end.
TEST(ClipboardFormats, ServerTextIsDecodedOrRefused) {
    // Text ends at the first zero, but a missing terminator is accepted. Plain text is read as
    // UTF-8, so C3 28 is refused because 28 cannot continue a sequence. UTF-16 is refused when its
    // byte count is odd, as with the five bytes of "hi" and half a terminator, or when a surrogate
    // has no partner. The literal with D800 is split in two so that the hex escape does not
    // swallow the "b".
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
    // Line ends are passed on as they are: "\n" gains no "\r". The terminator is one byte here and
    // two in the UTF-16 case below.
    EXPECT_EQ(encode_for_server(CF_TEXT_ID, "a\nb"), (std::vector<uint8_t>{'a', '\n', 'b', 0}));
    EXPECT_EQ(encode_for_server(CF_UNICODETEXT_ID, "\xC3\xA9\n"),
              (std::vector<uint8_t>{0xE9, 0, '\n', 0, 0, 0}));
    // Invalid bytes go as U+FFFD; characters past U+FFFF as surrogate pairs.
    EXPECT_EQ(encode_for_server(CF_UNICODETEXT_ID,
                                "a\xF0\x9F\x98\x80\xFF\xE2\x82"
                                "b\xE2\x82"),
              utf16(u"a\U0001F600\uFFFD\uFFFDb\uFFFD"));
}

// The tests play the server by calling the Server callbacks and MonitorReady that
// app_cliprdr_connected installs on the channel, then look at what came back in SENT and on the
// shared desktop. Announcements of local text do not go out by themselves here: they stay in the
// session's input queue until a test takes them.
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
        // Each call opens a new handle, but all of them share this test's Desktop. The lambda
        // holds its own reference, so the desktop lives at least as long as the opener.
        set_clipboard_opener([desktop = desktop_]() -> common::Result<std::unique_ptr<DesktopClipboard>> {
            return std::unique_ptr<DesktopClipboard>(std::make_unique<MemoryClipboard>(desktop));
        });
        instance_.ContextSize = sizeof(rdp::SessionContext);
        // The code under test is handed only an rdpContext pointer, so the context sits inside a
        // SessionContext that also carries the session record.
        extended_.context.instance = &instance_;
        extended_.record = &session_;
        cliprdr_ = make_channel();
        // With the receiving end held here, next_announce can take the events that the monitor
        // queues.
        input_.emplace(session_.take_input());
    }
    void TearDown() override {
        // The channel's state is let go while the channel and the session still exist, since the
        // fixture's members are destroyed only after this. The opener belongs to no session and
        // has to be reset for the next test.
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

    // Changes the text behind the client's back, as a copy in another program would.
    void set_local(std::optional<std::string> text) {
        std::lock_guard lock(desktop_->mutex);
        desktop_->text = std::move(text);
    }

    // Plays the server's whole part in one go: it offers a single format and then delivers the
    // data without checking that the client asked for it. A nonzero `length` replaces the true
    // size in dataLen, so a test can claim more bytes than `data` holds.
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

    // The flags of the response to a server's request for text on `channel`.
    static uint16_t answer_to_request(CliprdrClientContext *channel) {
        CLIPRDR_FORMAT_DATA_REQUEST request{};
        request.requestedFormatId = CF_UNICODETEXT_ID;
        channel->ServerFormatDataRequest(channel, &request);
        std::lock_guard lock(SENT.mutex);
        // Taking the last entry is right only if the answer is sent before the callback returns
        // and no other thread is answering at that moment. A test with such a thread must not rely
        // on this value.
        return SENT.data_responses.back().first;
    }
    size_t responses_sent() {
        std::lock_guard lock(SENT.mutex);
        return SENT.data_responses.size();
    }
    template <class F>
    static bool wait_until(F done, std::chrono::milliseconds limit) {
        // The condition is tried before the time is checked, so one that already holds succeeds
        // even with a limit of zero. It runs with no lock held and must take whatever lock it
        // needs.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Waits for the monitor to queue an announcement; returns its channel.
    std::optional<CliprdrClientContext *> next_announce(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            // Other kinds of event are taken from the queue and dropped. An empty result means
            // that the time ran out, so a test that expects no announcement spends the whole
            // timeout here; that timeout must be longer than the monitor needs to notice a change,
            // or the check proves nothing.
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
    // Optional because it can be filled only in SetUp; declared after the session, so it is
    // destroyed before it.
    std::optional<rdp::InputReceiver> input_;
};

TEST_F(ClipboardChannel, TextTravelsBothWaysWithoutEchoingServerText) {
    app_cliprdr_connected(context_, cliprdr_.get());
    ASSERT_NE(cliprdr_->MonitorReady, nullptr);
    EXPECT_EQ(session_.clipboard().current_channel(), cliprdr_.get());
    // The format list goes out at once and offers Unicode text, id 13, although the desktop is
    // still empty.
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
        // The text arrives with its "\r\n" intact and without the terminator.
        EXPECT_EQ(desktop_->text, "from server\r\n");
    }
    EXPECT_EQ(next_announce(1200ms), std::nullopt) << "the server's own text is not announced back";

    set_local("typed \xC3\xA9 locally\n");
    EXPECT_EQ(next_announce(2s), cliprdr_.get());
    EXPECT_EQ(next_announce(1200ms), std::nullopt) << "an unchanged clipboard is announced once";

    // Four requests follow, answered in order as entries 0 to 3: Unicode, plain text, a format
    // that is not text, and Unicode again once the desktop has been emptied.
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
    // Taken only after the last request, because the callbacks lock the same mutex on this thread
    // and would otherwise deadlock.
    std::lock_guard lock(SENT.mutex);
    ASSERT_EQ(SENT.data_responses.size(), 4u);
    EXPECT_EQ(SENT.data_responses[0].first, CB_RESPONSE_OK);
    EXPECT_EQ(SENT.data_responses[0].second, utf16(u"typed \u00e9 locally\n"));
    EXPECT_EQ(SENT.data_responses[1].second,
              (std::vector<uint8_t>{'t', 'y', 'p', 'e', 'd', ' ', 0xC3, 0xA9, ' ', 'l', 'o', 'c', 'a', 'l',
                                    'l', 'y', '\n', 0}));
    // A refusal must carry no bytes, so that nothing of the clipboard leaks into it.
    for (size_t i : {2u, 3u}) {
        EXPECT_EQ(SENT.data_responses[i].first, CB_RESPONSE_FAIL);
        EXPECT_TRUE(SENT.data_responses[i].second.empty());
    }
}

TEST_F(ClipboardChannel, MalformedAndOversizedServerPayloadsLeaveTheClipboardAlone) {
    app_cliprdr_connected(context_, cliprdr_.get());
    set_local("kept");
    // Five bytes cannot be whole UTF-16 units.
    server_sends(CF_UNICODETEXT_ID, {'a', 0, 'b', 0, 0});
    server_sends(CF_UNICODETEXT_ID, utf16(u"bad\xD83D"));
    std::vector<uint8_t> small = {'x', 0};
    // The length claims one byte more than the limit while only two bytes exist, so it must be
    // refused on dataLen alone, before the data is read.
    server_sends(CF_TEXT_ID, small, uint32_t(MAX_SERVER_PAYLOAD + 1));
    std::lock_guard lock(desktop_->mutex);
    EXPECT_EQ(desktop_->text, "kept");
    // The text alone would not show a write that happened to put back the same words; the count
    // does.
    EXPECT_EQ(desktop_->writes, 0);
}

TEST_F(ClipboardChannel, DuplicateAndReplacedChannelsKeepOneMonitorAndStopPromptly) {
    app_cliprdr_connected(context_, cliprdr_.get());
    app_cliprdr_connected(context_, cliprdr_.get());
    set_local("copied once");
    EXPECT_EQ(next_announce(2s), cliprdr_.get());
    EXPECT_EQ(next_announce(1200ms), std::nullopt) << "a duplicate connect starts no second monitor";

    // This channel dies with the test body, before TearDown runs, so the body itself calls
    // deactivate_all_clipboard while the channel still exists.
    auto newer = make_channel();
    app_cliprdr_connected(context_, newer.get());
    set_local("copied after the replacement");
    EXPECT_EQ(next_announce(2s), newer.get());
    // The new monitor may announce more than once, so the queue is drained until 1200 ms pass
    // without an announcement; only the channel each one names matters.
    for (auto late = next_announce(1200ms); late; late = next_announce(1200ms))
        EXPECT_EQ(*late, newer.get()) << "the stale monitor is stopped";
    EXPECT_EQ(session_.clipboard().current_channel(), newer.get());

    set_local("still on the desktop");
    app_cliprdr_disconnected(context_, cliprdr_.get());
    EXPECT_EQ(session_.clipboard().current_channel(), newer.get())
        << "a late disconnect of the old channel leaves the new one";
    // The old channel keeps its callbacks, so a server that still asks on it gets a refusal and is
    // not left without an answer.
    EXPECT_EQ(answer_to_request(cliprdr_.get()), CB_RESPONSE_FAIL) << "the old channel's state is let go";
    EXPECT_EQ(answer_to_request(newer.get()), CB_RESPONSE_OK);

    // An announce queued for the old channel is dropped; the current one is sent.
    {
        std::lock_guard lock(SENT.mutex);
        SENT.format_lists.clear();
    }
    // Calls the handler for queued input directly, with an event such as a monitor could have left
    // behind before its channel was replaced.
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
    EXPECT_EQ(answer_to_request(newer.get()), CB_RESPONSE_FAIL);
    set_local("after the end");
    EXPECT_EQ(next_announce(1200ms), std::nullopt) << "no announcement after the session ended";
}

TEST_F(ClipboardChannel, WithoutADesktopClipboardTheServerStillGetsAnswers) {
    // Replaces the opener from SetUp before the channel connects, so the client never has a
    // desktop to open.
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

// FreeRDP's channel thread goes on answering the server while the session thread ends the
// session, with nothing between the two: each request finds the channel's state or finds it gone,
// and those that come once it has been let go are refused.
TEST_F(ClipboardChannel, RequestsOnTheChannelThreadAsTheSessionEndsFindTheStateOrNothing) {
    app_cliprdr_connected(context_, cliprdr_.get());
    set_local("copied before the end");
    std::atomic<bool> stopped{false};  // relaxed: it orders nothing between the threads
    std::thread channel([&] {
        CLIPRDR_FORMAT_DATA_REQUEST request{};
        request.requestedFormatId = CF_UNICODETEXT_ID;
        while (!stopped.load(std::memory_order_relaxed))
            cliprdr_->ServerFormatDataRequest(cliprdr_.get(), &request);
    });
    // Ten answers before the end make sure that requests were already being served from the live
    // state when it is taken away.
    EXPECT_TRUE(wait_until([&] { return responses_sent() >= 10; }, 10s));
    deactivate_all_clipboard(session_);
    // Read once deactivation has returned. If it is 25, the answer at index 25 may come from a
    // request that was already under way and may have succeeded, but those from 26 on started
    // later and must fail.
    const size_t at_the_end = responses_sent();
    EXPECT_TRUE(wait_until([&] { return responses_sent() >= at_the_end + 10; }, 10s));
    stopped.store(true, std::memory_order_relaxed);
    // Joined before the lock below is taken: the thread needs that lock to record its answers and
    // could never finish otherwise.
    channel.join();
    std::lock_guard lock(SENT.mutex);
    ASSERT_GT(at_the_end, 0u);
    EXPECT_EQ(SENT.data_responses.front().first, CB_RESPONSE_OK);
    // One request may have found the state just before it went.
    for (size_t i = at_the_end + 1; i < SENT.data_responses.size(); ++i)
        ASSERT_EQ(SENT.data_responses[i].first, CB_RESPONSE_FAIL) << "request " << i;
}

// A request that waits for a text still being read from the program it was copied in stops
// waiting when the session ends: FreeRDP's disconnect waits for the channel's thread.
TEST_F(ClipboardChannel, ARequestWaitingForTheDesktopEndsWithTheSession) {
    app_cliprdr_connected(context_, cliprdr_.get());
    {
        std::lock_guard lock(desktop_->mutex);
        // A text is left in place while the new one is on its way, so that answering with the
        // stale one would show up as a success.
        desktop_->text = "older text";
        desktop_->reading = true;
    }
    std::thread channel([&] { answer_to_request(cliprdr_.get()); });
    // Without this the session could end before the read had begun, and the test would not cover a
    // request caught in the middle of its wait.
    EXPECT_TRUE(wait_until(
        [&] {
            std::lock_guard lock(desktop_->mutex);
            return desktop_->waits > 0;
        },
        10s));
    const auto ending = std::chrono::steady_clock::now();
    deactivate_all_clipboard(session_);
    channel.join();
    // Nothing clears `reading`, so the desktop itself never releases the request early. Staying
    // under half of the full wait is possible only if the request gives up because the session
    // ended.
    EXPECT_LT(std::chrono::steady_clock::now() - ending, DESKTOP_READ_WAIT / 2)
        << "the request waited out its time for the desktop";
    std::lock_guard lock(SENT.mutex);
    ASSERT_EQ(SENT.data_responses.size(), 1u);
    EXPECT_EQ(SENT.data_responses[0].first, CB_RESPONSE_FAIL) << "an older text is never sent";
}

}  // namespace
