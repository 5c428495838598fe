/*
 * Covers both ends of an import: raw file bytes become UTF-8 text for the readers, and the
 * readers' outcome becomes either an error sentence or a backup document. The functions share no
 * state.
 */
#include "common/unicode.h"
#include "common/utf8.h"
#include "db/importers/importers.h"

namespace db::importers {

std::string decode_text_content(std::string_view bytes) {
    // The marks are looked for in the raw bytes because FF and FE are never valid in UTF-8: a
    // lossy decoding would replace them and the byte order would be lost.
    const bool little = bytes.starts_with("\xFF\xFE");
    const bool big = bytes.starts_with("\xFE\xFF");
    if (!little && !big) {
        // Spreadsheets write "CSV UTF-8" with a byte-order mark; it is no part of the text.
        if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
        return common::utf8::lossy(bytes);
    }
    const std::string_view body = bytes.substr(2);
    std::u16string units;
    units.reserve(body.size() / 2);
    // Two bytes make one unit; an odd byte at the end is dropped.
    for (size_t i = 0; i + 1 < body.size(); i += 2) {
        const auto first = static_cast<uint8_t>(body[i]);
        const auto second = static_cast<uint8_t>(body[i + 1]);
        // The mark decides which byte is the low one: 41 00 after FF FE and 00 41 after FE FF both
        // give 0x0041, "A".
        units.push_back(static_cast<char16_t>(little ? first | second << 8 : second | first << 8));
    }
    return common::unicode::utf8_from_utf16_lossy(units);
}

std::string display_text(ImporterError error) {
    switch (error) {
        case ImporterError::EmptyContent:
            return "Empty or invalid file content";
        case ImporterError::InvalidCsvHeader:
            return "Invalid CSV header: expected name, protocol, host, port, username";
        case ImporterError::InvalidCsvRow:
            return "Invalid CSV row: every row needs as many fields as the header, and every quote its "
                   "closing quote";
        case ImporterError::NoConnection:
            return "No connection found: the file names no server";
        case ImporterError::UnsupportedProtocol:
            return "Unsupported protocol: only RDP, VNC and SSH connections can be imported";
    }
    // Reached only by a value outside the enum, as every enumerator returns above.
    return {};
}

transfer::Backup wrap_imported_items(std::vector<transfer::BackupItem> items) {
    transfer::Backup backup;
    backup.format = std::string(transfer::BACKUP_FORMAT);
    backup.format_version = transfer::BACKUP_FORMAT_VERSION;
    backup.app_version = std::string(transfer::BACKUP_APP_VERSION);
    backup.items = std::move(items);
    return backup;
}

}  // namespace db::importers
