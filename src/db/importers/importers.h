#pragma once

#include "common/result.h"
#include "db/transfer/backup.h"

#include <string>
#include <string_view>
#include <vector>

// Readers of other tools' connection files. Pure functions: they open no file and touch no store;
// the import cleans and checks every field later. Passwords are never read.
namespace db::importers {

enum class ImporterError { EmptyContent, InvalidCsvHeader, InvalidCsvRow, NoConnection, UnsupportedProtocol };

// A fixed text for each error ("Empty or invalid file content" and the like); nothing of the file
// is ever part of it.
std::string display_text(ImporterError error);

template <class T>
using ImportResult = common::Result<T, ImporterError>;

// The text of a file's bytes: UTF-16 LE or BE after an FF FE or FE FF mark (unpaired surrogates
// become U+FFFD), else UTF-8 with invalid sequences replaced. No byte-order mark stays in the text.
std::string decode_text_content(std::string_view bytes);

// One RDP connection from a Remote Desktop Connection file; `file_name` is the file's stem.
// NoConnection when the file names no server.
ImportResult<transfer::BackupItem> parse_rdp_file(std::string_view text, std::string_view file_name);

// One RDP, SSH or VNC connection from the [remmina] section of a Remmina profile. NoConnection
// when it names no server, UnsupportedProtocol for any other protocol (SFTP, SPICE...).
ImportResult<transfer::BackupItem> parse_remmina_file(std::string_view text, std::string_view file_name);

// One connection per data row of a table whose header names a host column. Fields follow
// RFC 4180 (quoted fields may hold delimiters, doubled quotes and line breaks); a row with another
// number of fields than the header is InvalidCsvRow, a table without a connection NoConnection.
ImportResult<std::vector<transfer::BackupItem>> parse_csv(std::string_view text);

// The document the import controller builds around imported items.
transfer::Backup wrap_imported_items(std::vector<transfer::BackupItem> items);

}  // namespace db::importers
