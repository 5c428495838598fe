pragma Singleton
import QtQuick

// The path data of the 34 icons in a 24 x 24 view box, looked up by exact name.
QtObject {
    readonly property var table: [
        ["tervik", "M6 8.5 L12 15.5 L18 8.5"],
        ["search", "M11 4 a7 7 0 1 0 0.01 0 M16.7 16.7 L21 21"],
        ["plus", "M5 12 H19 M12 5 V19"],
        ["folder", "M3 6 a1 1 0 0 1 1 -1 h5 l2 2 h9 a1 1 0 0 1 1 1 v10 a1 1 0 0 1 -1 1 H4 a1 1 0 0 1 -1 -1 Z"],
        ["folder-open", "M3 18 V6 a1 1 0 0 1 1 -1 h5 l2 2 h8 a1 1 0 0 1 1 1 v2 M3 18 L5.7 10.7 A1 1 0 0 1 6.6 10 H21.3 a0.7 0.7 0 0 1 0.66 0.94 L19.4 18.3 a1 1 0 0 1 -0.94 0.7 H4 a1 1 0 0 1 -1 -1 Z"],
        ["folder-plus", "M3 6 a1 1 0 0 1 1 -1 h5 l2 2 h9 a1 1 0 0 1 1 1 v10 a1 1 0 0 1 -1 1 H4 a1 1 0 0 1 -1 -1 Z M12 10 v6 M9 13 h6"],
        ["archive", "M21 8 v13 H3 V8 M1 3 h22 v5 H1 z M10 12 h4"],
        ["monitor", "M4 4 h16 a1 1 0 0 1 1 1 v10 a1 1 0 0 1 -1 1 H4 a1 1 0 0 1 -1 -1 V5 a1 1 0 0 1 1 -1 z M12 16 v4 M8 20 h8"],
        ["briefcase", "M4 7 h16 a1 1 0 0 1 1 1 v11 a1 1 0 0 1 -1 1 H4 a1 1 0 0 1 -1 -1 V8 a1 1 0 0 1 1 -1 z M9 7 V5 a1 1 0 0 1 1 -1 h4 a1 1 0 0 1 1 1 v2 M3 13 h18"],
        ["terminal", "M4 17 l6 -6 l-6 -6 M12 19 h8"],
        ["pencil", "M15.5 4.5 l4 4 L9 19 H5 v-4 Z M13 7 l4 4 M4 21.5 h16"],
        ["copy", "M9 8 h10 a1 1 0 0 1 1 1 v10 a1 1 0 0 1 -1 1 H9 a1 1 0 0 1 -1 -1 V9 a1 1 0 0 1 1 -1 z M16 8 V5 a1 1 0 0 0 -1 -1 H5 a1 1 0 0 0 -1 1 v10 a1 1 0 0 0 1 1 h3"],
        ["trash", "M4 6 h16 M9 6 V4 h6 v2 M6 6 l1 14 a1 1 0 0 0 1 1 h8 a1 1 0 0 0 1 -1 l1 -14 M10 10 v7 M14 10 v7"],
        ["save", "M5 3 h11 l5 5 v12 a1 1 0 0 1 -1 1 H5 a1 1 0 0 1 -1 -1 V4 a1 1 0 0 1 1 -1 z M8 3 v5 h7 V3 M7 21 v-7 h10 v7"],
        ["zap", "M13 2 L3 14 h9 l-1 8 L21 10 h-9 l1 -8 Z"],
        ["clipboard", "M9 4 H6 a1 1 0 0 0 -1 1 v15 a1 1 0 0 0 1 1 h12 a1 1 0 0 0 1 -1 V5 a1 1 0 0 0 -1 -1 h-3 M9 3 h6 v3 H9 z"],
        ["volume", "M4 9 h4 l5 -4 v14 l-5 -4 H4 z M16 9.5 a3.5 3.5 0 0 1 0 5 M18.5 7 a7 7 0 0 1 0 10"],
        ["mic", "M9 5 a3 3 0 0 1 6 0 v6 a3 3 0 0 1 -6 0 z M5.5 11 a6.5 6.5 0 0 0 13 0 M12 17.5 V21 M8.5 21 h7"],
        ["chevron-down", "M6 9 l6 6 l6 -6"],
        ["chevron-right", "M9 18 l6 -6 l-6 -6"],
        ["chevron-left", "M15 18 l-6 -6 l6 -6"],
        ["moon", "M20 14.5 A8 8 0 1 1 9.5 4 A6.5 6.5 0 0 0 20 14.5 z"],
        ["sun", "M12 8 a4 4 0 1 0 0.01 0 M12 2 v2.5 M12 19.5 V22 M2 12 h2.5 M19.5 12 H22 M4.93 4.93 l1.77 1.77 M17.3 17.3 l1.77 1.77 M4.93 19.07 l1.77 -1.77 M17.3 6.7 l1.77 -1.77"],
        ["close", "M6 6 L18 18 M18 6 L6 18"],
        ["check", "M5 12 L10 17 L20 6"],
        ["panel", "M4 4 h16 a1 1 0 0 1 1 1 v14 a1 1 0 0 1 -1 1 h-16 a1 1 0 0 1 -1 -1 V5 a1 1 0 0 1 1 -1 z M9 4 V20"],
        ["sliders", "M3 8 h2.5 M10.5 8 H21 M8 5.5 a2.5 2.5 0 1 0 0.01 0 M3 16 h10.5 M18.5 16 H21 M16 13.5 a2.5 2.5 0 1 0 0.01 0"],
        ["pin", "M8.5 3 h7 M10 3 v6 l-3 4 h10 l-3 -4 V3 M12 13 v8"],
        ["key", "M8 10 a4 4 0 1 0 0.01 0 M10.8 11.2 L20 2 M16 6 l3 3 M18.5 3.5 l2 2"],
        ["shield", "M12 3 l8 3 v6 c0 4.5 -3.4 8 -8 9 c-4.6 -1 -8 -4.5 -8 -9 V6 z"],
        ["layers", "M12 2 L2 7 l10 5 l10 -5 Z M2 17 l10 5 l10 -5 M2 12 l10 5 l10 -5"],
        ["eye", "M2 12 C5 6.5 8.5 5 12 5 s7 1.5 10 7 c-3 5.5 -6.5 7 -10 7 S5 17.5 2 12 z M12 9 a3 3 0 1 0 0.01 0"],
        ["power", "M12 2 v10 M18.36 6.64 a9 9 0 1 1 -12.73 0"],
        ["grid", "M3 3 h7 v7 H3 z M14 3 h7 v7 h-7 z M14 14 h7 v7 h-7 z M3 14 h7 v7 H3 z"]
    ]

    function lookup(name) {
        for (let i = 0; i < table.length; ++i) {
            if (table[i][0] === name)
                return table[i][1]
        }
        return ""
    }
}
