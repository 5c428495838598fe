pragma Singleton
import QtQuick

// Whether the clips above an item leave some of it on screen. Qt Quick's software renderer draws a
// shape (QtQuick.Shapes) that the clips above it hide wholly as if nothing clipped it, over whatever
// lies where the shape would be: tabs scrolled out of the tab strip drew their icons over the
// sidebar and the Inspector tab. The shapes are shown only while this holds. Called in a binding,
// it follows each move, resize and scroll of the item and of everything above it.
QtObject {
    // Less of an item than this in either direction counts as none: the renderer rounds each clip
    // to whole pixels, and so may clip away what is left.
    readonly property real least_shown: 2

    function leave_some_of(item: Item): bool {
        // The place of every item above is read first, whatever the clips leave, so that the
        // binding follows the same places from its first evaluation on. Qt 6.4 keeps an item's
        // place and size in storage that grows as bindings first read them, and an item whose size
        // is being announced while a binding first reads its place (a clip stops hiding this item
        // as a dialog grows into the window) goes on announcing from freed memory.
        for (let up = item; up; up = up.parent) {
            const place = [up.x, up.y, up.width, up.height]
        }
        let shown = item.mapToItem(null, 0, 0, item.width, item.height)
        for (let up = item; up; up = up.parent) {
            // Read for the binding that calls this, which then follows how each of them is scaled
            // and turned.
            const turned = [up.scale, up.rotation]
            if (!up.clip)
                continue
            const clip = up.mapToItem(null, 0, 0, up.width, up.height)
            const left = Math.max(shown.x, clip.x)
            const top = Math.max(shown.y, clip.y)
            const right = Math.min(shown.x + shown.width, clip.x + clip.width)
            const bottom = Math.min(shown.y + shown.height, clip.y + clip.height)
            if (right - left < least_shown || bottom - top < least_shown)
                return false
            shown = Qt.rect(left, top, right - left, bottom - top)
        }
        return true
    }
}
