#pragma once

#include "common/result.h"
#include "db/transfer/backup.h"

#include <string>
#include <string_view>
#include <vector>

// Readers of other tools' connection files. Pure functions: they open no file and touch no store;
// the import cleans and checks every field later. Passwords are never read.
namespace db::importers {

enum class ImporterError { EmptyContent, InvalidCsvHeader };

// "Empty or invalid file content", "Invalid CSV header: expected name, protocol, host, port, username".
std::string display_text(ImporterError error);

template <class T>
using ImportResult = common::Result<T, ImporterError>;

// The text of a file's bytes: UTF-16 LE or BE after an FF FE or FE FF mark (unpaired surrogates
// become U+FFFD), else UTF-8 with invalid sequences replaced. A UTF-8 mark stays in the text.
std::string decode_text_content(std::string_view bytes);

// One RDP connection from a Remote Desktop Connection file; `file_name` is the file's stem.
ImportResult<transfer::BackupItem> parse_rdp_file(std::string_view text, std::string_view file_name);

// One RDP, SSH or VNC connection from a Remmina profile.
ImportResult<transfer::BackupItem> parse_remmina_file(std::string_view text, std::string_view file_name);

// One connection per data row of a table whose header names a host column.
ImportResult<std::vector<transfer::BackupItem>> parse_csv(std::string_view text);

// The document the import controller builds around imported items.
transfer::Backup wrap_imported_items(std::vector<transfer::BackupItem> items);

}  // namespace db::importers
