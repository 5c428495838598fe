/*
 * Holds what sessions share across threads: tables keyed by tab, FreeRDP instance or context, and
 * the pair of atomics that name the active tab and its instance. Most functions go through
 * find_in, store_in and erase_from, which lock a table for one lookup or change; those that must
 * compare and change in one step, or call a sink, take the lock themselves. Instances and channel
 * contexts are held as plain pointers that the tables do not own, so whoever registers one must
 * unregister it before it goes away. Changes to the active pair are made under a lock of their
 * own.
 */
#include "rdp/registries.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace rdp::ffi {

// Signed, unlike TabId, so that -1 can stand for no tab; tab ids are cast when stored or compared.
std::atomic<int32_t> ACTIVE_TAB_ID{-1};
std::atomic<freerdp *> ACTIVE_RDP_INSTANCE{nullptr};

namespace {

using Size = std::pair<uint32_t, uint32_t>;

// One map behind its own mutex; created on first use and kept for the process.
template <class Key, class Value>
struct Table {
    // Guards entries. It is not recursive, so code running under it must not come back to the same
    // table.
    std::mutex mutex;
    std::map<Key, Value> entries;
};

// The table is a local static, so its first use builds it, once, even when several threads arrive
// together.
Table<TabId, InputSender> &input_channels() {
    static Table<TabId, InputSender> INPUT_CHANNELS;
    return INPUT_CHANNELS;
}
Table<TabId, Size> &desired_size() {
    static Table<TabId, Size> DESIRED_SIZE;
    return DESIRED_SIZE;
}
Table<TabId, Size> &desktop_sizes() {
    static Table<TabId, Size> DESKTOP_SIZES;
    return DESKTOP_SIZES;
}
Table<TabId, RequestedView> &requested_views() {
    static Table<TabId, RequestedView> REQUESTED_VIEWS;
    return REQUESTED_VIEWS;
}
Table<TabId, DispClientContext *> &disp_contexts() {
    static Table<TabId, DispClientContext *> DISP_CONTEXTS;
    return DISP_CONTEXTS;
}
Table<freerdp *, CliprdrClientContext *> &cliprdr_contexts() {
    static Table<freerdp *, CliprdrClientContext *> CLIPRDR_CONTEXTS;
    return CLIPRDR_CONTEXTS;
}
Table<TabId, freerdp *> &instance_map() {
    static Table<TabId, freerdp *> INSTANCE_MAP;
    return INSTANCE_MAP;
}
Table<rdpContext *, FrameSink> &frame_callbacks() {
    static Table<rdpContext *, FrameSink> FRAME_CALLBACKS;
    return FRAME_CALLBACKS;
}
Table<rdpContext *, PointerSink> &pointer_callbacks() {
    static Table<rdpContext *, PointerSink> POINTER_CALLBACKS;
    return POINTER_CALLBACKS;
}

// Keeps the two halves of the active slot in step when the UI and a session change it at once.
std::mutex &active_slot_mutex() {
    // May be held while the instance table's mutex is taken, as activate_tab does. Taking the two
    // in the opposite order elsewhere could deadlock.
    static std::mutex ACTIVE_SLOT;
    return ACTIVE_SLOT;
}

template <class Key, class Value>
std::optional<Value> find_in(Table<Key, Value> &table, const Key &key) {
    // The value is copied out under the lock, so the caller can use its copy without holding up
    // the table. For a pointer this copies the pointer alone.
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(key);
    if (it == table.entries.end()) return std::nullopt;
    return it->second;
}

template <class Key, class Value>
void erase_from(Table<Key, Value> &table, const Key &key) {
    // Declared outside the locked block so that the value's destructor runs after the unlock. A
    // sink or sender may own objects whose destruction takes time or calls back into this table,
    // which would deadlock under the lock.
    std::optional<Value> dropped;  // released after the lock
    {
        std::lock_guard lock(table.mutex);
        auto it = table.entries.find(key);
        if (it == table.entries.end()) return;
        dropped = std::move(it->second);
        table.entries.erase(it);
    }
}

template <class Key, class Value>
void store_in(Table<Key, Value> &table, const Key &key, Value value) {
    // Holds a replaced value until the lock is released, for the same reason as in erase_from.
    std::optional<Value> dropped;
    {
        std::lock_guard lock(table.mutex);
        // The value is passed as a copy, so it is still whole for the assignment when the key
        // already exists.
        auto [it, inserted] = table.entries.try_emplace(key, value);
        if (!inserted) {
            dropped = std::move(it->second);
            it->second = std::move(value);
        }
    }
}

}  // namespace

// Brings a side into 200 to 8192: 100 becomes 200, 10000 becomes 8192, and 1080 stays.
uint32_t clamp_desktop_side(uint32_t side) { return std::clamp(side, MIN_DESKTOP_SIDE, MAX_DESKTOP_SIDE); }

void register_input_channel(TabId tab, InputSender sender) {
    store_in(input_channels(), tab, std::move(sender));
}

std::optional<InputSender> get_input_channel(TabId tab) { return find_in(input_channels(), tab); }

void unregister_input_channel(TabId tab) { erase_from(input_channels(), tab); }

void seed_desktop_size(TabId tab, uint32_t width, uint32_t height) {
    auto &table = desktop_sizes();
    std::lock_guard lock(table.mutex);
    // try_emplace leaves an existing entry alone, so a late seed cannot overwrite a size that was
    // already painted.
    table.entries.try_emplace(tab, clamp_desktop_side(width), clamp_desktop_side(height));
}

// The nested optional tells three cases apart. With an empty table, painting 800x600 gives an
// outer value holding an empty one; painting 800x600 again gives nullopt; painting 1024x768 then
// gives 800x600. Sizes are stored as painted, without clamping.
std::optional<std::optional<Size>> record_painted_size(TabId tab, uint32_t width, uint32_t height) {
    auto &table = desktop_sizes();
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(tab);
    if (it == table.entries.end()) {
        table.entries.emplace(tab, Size{width, height});
        // Spelled with its type, because a plain nullopt here would mean that the size had not
        // changed.
        return std::optional<Size>{};
    }
    if (it->second == Size{width, height}) return std::nullopt;
    Size previous = it->second;
    it->second = {width, height};
    return std::optional<Size>{previous};
}

Size get_desktop_size_or_requested(TabId tab) {
    if (auto size = find_in(desktop_sizes(), tab)) return *size;
    // Falls back to the request, clamped in the same way as a seeded size. The two lookups lock
    // one after the other, never together.
    const RequestedView requested = get_requested_view(tab);
    return {clamp_desktop_side(requested.width), clamp_desktop_side(requested.height)};
}

void unregister_desktop_size(TabId tab) {
    erase_from(desktop_sizes(), tab);
    erase_from(requested_views(), tab);
}

void set_requested_view(TabId tab, RequestedView view) { store_in(requested_views(), tab, view); }

RequestedView get_requested_view(TabId tab) {
    return find_in(requested_views(), tab).value_or(RequestedView{});
}

void set_desired_size(TabId tab, uint32_t width, uint32_t height) {
    // Stored as given; the limits on a desktop side are not applied here.
    store_in(desired_size(), tab, Size{width, height});
}

std::optional<Size> get_desired_size(TabId tab) { return find_in(desired_size(), tab); }

void register_disp_context(TabId tab, DispClientContext *disp) { store_in(disp_contexts(), tab, disp); }

DispClientContext *get_disp_context(TabId tab) { return find_in(disp_contexts(), tab).value_or(nullptr); }

void unregister_disp_context(TabId tab) {
    erase_from(disp_contexts(), tab);
    erase_from(desired_size(), tab);
}

void register_cliprdr_context(freerdp *instance, CliprdrClientContext *cliprdr) {
    store_in(cliprdr_contexts(), instance, cliprdr);
}

CliprdrClientContext *get_cliprdr_context_for_instance(freerdp *instance) {
    return find_in(cliprdr_contexts(), instance).value_or(nullptr);
}

bool unregister_cliprdr_context_if_current(freerdp *instance, CliprdrClientContext *cliprdr) {
    auto &table = cliprdr_contexts();
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(instance);
    // The comparison and the removal share one lock, so a context that is being closed late cannot
    // remove a newer one registered for the same instance.
    if (it == table.entries.end() || it->second != cliprdr) return false;
    table.entries.erase(it);
    return true;
}

void register_instance(TabId tab, freerdp *instance) { store_in(instance_map(), tab, instance); }

std::optional<TabId> get_tab_id_for_instance(freerdp *instance) {
    auto &table = instance_map();
    std::lock_guard lock(table.mutex);
    // The table is keyed by tab, so this searches through it in tab order and returns the lowest
    // tab holding the instance.
    for (auto &[tab, registered] : table.entries)
        if (registered == instance) return tab;
    return std::nullopt;
}

freerdp *get_instance_for_tab(TabId tab) { return find_in(instance_map(), tab).value_or(nullptr); }

void unregister_instance(TabId tab) { erase_from(instance_map(), tab); }

void activate_tab(TabId tab) {
    std::lock_guard lock(active_slot_mutex());
    // Null when the tab has no instance yet; activate_tab_if_current can fill it in once one is
    // registered.
    ACTIVE_RDP_INSTANCE.store(get_instance_for_tab(tab));
    ACTIVE_TAB_ID.store(static_cast<int32_t>(tab));
}

void activate_tab_if_current(TabId tab) {
    std::lock_guard lock(active_slot_mutex());
    // Tested under the lock so that the user's switch to another tab cannot slip in between the
    // test and the store and leave that tab with this one's instance.
    if (ACTIVE_TAB_ID.load() == static_cast<int32_t>(tab))
        ACTIVE_RDP_INSTANCE.store(get_instance_for_tab(tab));
}

void deactivate_input() {
    std::lock_guard lock(active_slot_mutex());
    ACTIVE_TAB_ID.store(-1);
    ACTIVE_RDP_INSTANCE.store(nullptr);
}

void deactivate_instance(freerdp *instance) {
    std::lock_guard lock(active_slot_mutex());
    freerdp *expected = instance;
    // If another session's instance is in the slot, the exchange fails and leaves it there. The
    // active tab id is not touched, so the same tab can be given a new instance later.
    ACTIVE_RDP_INSTANCE.compare_exchange_strong(expected, nullptr);
}

void register_frame_callback(rdpContext *context, FrameSink sink) {
    store_in(frame_callbacks(), context, std::move(sink));
}

// Waits for a sink that is running, since call_frame_sink holds the same lock. Once this returns,
// the removed sink is not called again.
void unregister_frame_callback(rdpContext *context) { erase_from(frame_callbacks(), context); }

bool call_frame_sink(rdpContext *context, uint32_t width, uint32_t height, std::span<const uint8_t> bytes) {
    auto &table = frame_callbacks();
    // Held through the call, which keeps the sink in place while it runs but also delays sinks of
    // other contexts.
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(context);
    // An empty sink counts as none, so false means that nobody was given the frame.
    if (it == table.entries.end() || !it->second) return false;
    it->second(width, height, bytes);
    return true;
}

void register_pointer_callback(rdpContext *context, PointerSink sink) {
    store_in(pointer_callbacks(), context, std::move(sink));
}

void unregister_pointer_callback(rdpContext *context) { erase_from(pointer_callbacks(), context); }

bool call_pointer_sink(rdpContext *context, const std::optional<PointerShape> &shape) {
    auto &table = pointer_callbacks();
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(context);
    if (it == table.entries.end() || !it->second) return false;
    // An empty shape is passed on to the sink as it is and still counts as delivered.
    it->second(shape);
    return true;
}

}  // namespace rdp::ffi
