/*
 * Turns one line per property, list or callback into the accessors, signal and storage of a
 * QObject class, and keeps a run-time register of that class's callbacks. A property setter stores
 * the value and then signals it; a list setter passes its rows to a model that stays the same
 * object. Constructing the object fills the register, as each callback brings a member that enters
 * itself in callback_table_. From then on the register asks the live handlers, so it can be
 * queried at any time for callbacks still unconnected.
 */
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// One line per property or callback of MainWindow, so the class reads like its table.
//
// QN_PROPERTY(Type, name, initial): Q_PROPERTY with get_name(), set_name() and name_changed().
// QN_IMAGE_PROPERTY(name): a QImage property; every set notifies (images are not compared).
// QN_LIST_PROPERTY(Row, name): a constant list model; set_name(rows) updates it in place.
// QN_CALLBACK(name, (params), (args)): Q_INVOKABLE name(params) runs the installed handler;
//   on_name(handler) installs or replaces it; invoke_name(params) runs it from C++. Each callback
//   is listed in the class's CallbackTable (QN_CALLBACK_TABLE, declared before the callbacks).

// The names of a class's callbacks and whether each has a handler installed.
class CallbackTable {
public:
    // A member of this type exists for its constructor alone: it holds no data, and building it
    // adds one line to the table. Nothing removes a line again, so table and entries belong in the
    // same object.
    struct Entry {
        // The table must already be constructed here. Members are initialised in declaration
        // order, so a callback declared above QN_CALLBACK_TABLE would push into a vector that does
        // not exist yet.
        Entry(CallbackTable &table, const char *name, std::function<bool()> installed) {
            table.entries_.push_back({name, std::move(installed)});
        }
    };
    // Asks each predicate at the time of the call, so a handler installed after construction
    // counts, and one replaced by an empty function is reported again. Names come in declaration
    // order.
    std::vector<std::string> names_without_handler() const {
        std::vector<std::string> out;
        for (const auto &[name, installed] : entries_)
            if (!installed()) out.push_back(name);
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto &entry : entries_) out.push_back(entry.first);
        return out;
    }

private:
    // Name and predicate. The predicate captures the owning object's address, so a copy of the
    // table still reads that object and must not be queried after it is gone.
    std::vector<std::pair<std::string, std::function<bool()>>> entries_;
};

#define QN_CALLBACK_TABLE                                                   \
public:                                                                     \
    const CallbackTable &callback_table() const { return callback_table_; } \
                                                                            \
private:                                                                    \
    CallbackTable callback_table_;

// An equal value returns before the signal, which keeps two properties that set each other from
// looping: with -1 stored, setting 5 signals once and setting 5 again does nothing. The value is
// stored first, so a slot that calls the getter sees the new one. Type needs operator== and no
// bare comma, which would split the macro's arguments.
#define QN_PROPERTY(Type, name, initial)                                         \
    Q_PROPERTY(Type name READ get_##name WRITE set_##name NOTIFY name##_changed) \
public:                                                                          \
    Type get_##name() const { return name##_; }                                  \
    void set_##name(const Type &value) {                                         \
        if (name##_ == value) return;                                            \
        name##_ = value;                                                         \
        emit name##_changed();                                                   \
    }                                                                            \
    Q_SIGNAL void name##_changed();                                              \
                                                                                 \
private:                                                                         \
    Type name##_ = initial;

// Setting the same image again still signals, which a frame whose pixels were changed in place
// relies on to be redrawn. Storing it shares the pixel data and does not copy it.
#define QN_IMAGE_PROPERTY(name)                                                    \
    Q_PROPERTY(QImage name READ get_##name WRITE set_##name NOTIFY name##_changed) \
public:                                                                            \
    QImage get_##name() const { return name##_; }                                  \
    void set_##name(const QImage &value) {                                         \
        name##_ = value;                                                           \
        emit name##_changed();                                                     \
    }                                                                              \
    Q_SIGNAL void name##_changed();                                                \
                                                                                   \
private:                                                                           \
    QImage name##_;

// CONSTANT holds because the getter returns the address of a member: the pointer stays the same
// while the rows change, and the object keeps ownership of the model.
#define QN_LIST_PROPERTY(Row, name)                                               \
    Q_PROPERTY(RowModelBase *name READ get_##name CONSTANT)                       \
public:                                                                           \
    RowModelBase *get_##name() { return &name##_; }                               \
    const std::vector<Row> &name##_rows() const { return name##_.rows(); }        \
    void set_##name(std::vector<Row> rows) { name##_.set_rows(std::move(rows)); } \
                                                                                  \
private:                                                                          \
    RowListModel<Row> name##_;

// Both lists are passed in parentheses so that their commas stay inside one macro argument: (int
// id, const QString &name) serves as parameter list and as std::function signature, and (id, name)
// as the call. The args must repeat the parameters in order. With no handler installed the call
// does nothing; otherwise the handler runs before the call returns.
#define QN_CALLBACK(name, params, args)                                                          \
public:                                                                                          \
    Q_INVOKABLE void name params {                                                               \
        if (name##_handler_) name##_handler_ args;                                               \
    }                                                                                            \
    void invoke_##name params { name args; }                                                     \
    void on_##name(std::function<void params> handler) { name##_handler_ = std::move(handler); } \
                                                                                                 \
private:                                                                                         \
    std::function<void params> name##_handler_;                                                  \
    CallbackTable::Entry name##_entry_{callback_table_, #name, [this] { return bool(name##_handler_); }};
