pragma Singleton
import QtQuick

// The modal elements on screen (dialog frames and item popups), each registered by its frame as
// an object with `modal_item` (the element's own item) and `take_focus()`.
// While any is shown the keyboard focus stays in the topmost one: focus that lands anywhere else
// (Tab, a view that takes the focus as it appears) is taken back at once. When the last one goes,
// the focus returns to the item outside them that held it last. The main window names its window
// here and disables everything behind the modal elements while `shown` is true.
QtObject {
    id: modals

    property var modals_shown: []
    readonly property bool shown: modals_shown.length > 0
    property var window: null
    // The last item outside every modal element that had the focus.
    property Item focus_outside: null
    // That item as the first of the shown modal elements came: it gets the focus back.
    property Item focus_before: null
    property bool taking_focus: false

    onWindowChanged: focus_outside = window ? window.activeFocusItem : null

    function holds(outer, item) {
        for (let at = item; at; at = at.parent)
            if (at === outer)
                return true
        return false
    }

    // Inside a modal frame, or inside a registered element (a popup registers before it takes the
    // focus; a frame's content may take it before the frame registers).
    function in_modal(item) {
        for (let at = item; at; at = at.parent)
            if (at.modal_item === at)
                return true
        for (const modal of modals_shown)
            if (modal && holds(modal.modal_item, item))
                return true
        return false
    }

    function on_screen(item) {
        return item !== null && window !== null && item.visible && holds(window.contentItem, item)
    }

    function ancestry(item) {
        const chain = []
        for (let at = item; at; at = at.parent)
            chain.unshift(at)
        return chain
    }

    // Whether `a` is drawn above `b`: where their parent chains part, the higher z wins, then the
    // later child.
    function above(a, b) {
        const first = ancestry(a)
        const second = ancestry(b)
        let depth = 0
        while (depth < first.length && depth < second.length && first[depth] === second[depth])
            ++depth
        if (depth === first.length)
            return false
        if (depth === second.length)
            return true
        const mine = first[depth]
        const theirs = second[depth]
        if (mine.z !== theirs.z)
            return mine.z > theirs.z
        const siblings = first[depth - 1].children
        for (let index = 0; index < siblings.length; ++index) {
            if (siblings[index] === mine)
                return false
            if (siblings[index] === theirs)
                return true
        }
        return false
    }

    function topmost() {
        let top = null
        for (const modal of modals_shown)
            if (modal && on_screen(modal.modal_item) && (top === null || above(modal.modal_item, top.modal_item)))
                top = modal
        return top
    }

    function hold_focus() {
        if (taking_focus || window === null)
            return
        const top = topmost()
        const focused = window.activeFocusItem
        if (top === null || focused === null || holds(top.modal_item, focused))
            return
        taking_focus = true
        top.take_focus()
        taking_focus = false
    }

    // `in_window` is the window the element is shown in.
    function add(modal, in_window) {
        if (modals_shown.indexOf(modal) >= 0)
            return
        if (window === null)
            window = in_window
        if (!shown)
            focus_before = focus_outside
        modals_shown = modals_shown.concat([modal])
        hold_focus()
    }

    function remove(modal) {
        if (modals_shown.indexOf(modal) < 0)
            return
        modals_shown = modals_shown.filter(other => other !== modal && other !== null)
        if (shown) {
            hold_focus()
            return
        }
        const back = focus_before
        focus_before = null
        if (back)
            back.forceActiveFocus()
    }

    property Connections watcher: Connections {
        target: modals.window
        function onActiveFocusItemChanged() {
            const focused = modals.window.activeFocusItem
            if (focused !== null && !modals.in_modal(focused))
                modals.focus_outside = focused
            modals.hold_focus()
        }
    }
}
