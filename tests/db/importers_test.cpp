/*
 * Checks how .rdp text, Remmina profiles and CSV tables are turned into BackupItem values. Raw
 * bytes go through decode_text_content where their encoding matters, then to one parser, and the
 * outcome is compared by fields, as whole items or by its ImporterError. Small helpers unwrap a
 * parse that should succeed: on an error they record a test failure and hand back an empty value,
 * so the error is not dereferenced. Cases that should fail call the parsers directly, because the
 * helpers drop the error. The last test passes parsed rows on to wrap_imported_items and checks
 * the resulting backup document.
 */
#include "db/importers/importers.h"

#include <gtest/gtest.h>

using namespace db::importers;
using db::transfer::BackupItem;

namespace {

// UTF-16 bytes of an ASCII text after a byte-order mark.
std::string utf16(const std::string &ascii, bool little) {
    // The mark's own byte order tells the decoder how to pair the bytes that follow: FF FE for
    // little-endian, FE FF for big-endian.
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) {
        // Each character becomes two bytes: 'A' is 41 00 in little-endian and 00 41 in big-endian.
        // The zero high byte is right for ASCII only, so other text must be spelled out byte by
        // byte, as some cases below do.
        out += little ? c : '\0';
        out += little ? '\0' : c;
    }
    return out;
}

BackupItem rdp(const std::string &text, const std::string &stem = "office") {
    auto item = parse_rdp_file(text, stem);
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns one. The test therefore goes on with an empty item, and the streamed text shows
    // which input failed.
    EXPECT_TRUE(item.ok()) << text;
    return item.ok() ? *item : BackupItem{};
}

BackupItem remmina(const std::string &text, const std::string &stem = "profile") {
    auto item = parse_remmina_file(text, stem);
    EXPECT_TRUE(item.ok()) << text;
    return item.ok() ? *item : BackupItem{};
}

// On a parse error the vector is empty, so a test must assert the size before it indexes the rows.
std::vector<BackupItem> csv(const std::string &text) {
    auto items = parse_csv(text);
    EXPECT_TRUE(items.ok()) << text;
    return items.ok() ? *items : std::vector<BackupItem>{};
}

}  // namespace

TEST(Importers, DecodeTextContent) {
    const std::string unix_text = "full address:s:10.0.0.5\nusername:s:bob\n";
    const std::string windows_text = "full address:s:10.0.0.5\r\nusername:s:bob\r\n";
    EXPECT_EQ(decode_text_content(utf16(windows_text, true)), windows_text);
    EXPECT_EQ(decode_text_content(utf16(windows_text, false)), windows_text);
    // Whole items are compared, so a stray \r left in any compared field of the Windows text would
    // show here.
    EXPECT_EQ(rdp(decode_text_content(utf16(windows_text, true))), rdp(unix_text));

    // The length is explicit because the text holds NUL bytes, at which a plain literal would end.
    // The literal is split because \xFE followed by A would be read as one longer hex escape. Two
    // mark bytes and five text bytes make 7, which leaves C without its second byte.
    EXPECT_EQ(decode_text_content(std::string("\xFF\xFE"
                                              "A\0B\0C",
                                              7)),
              "AB");  // a last odd byte is dropped
    EXPECT_EQ(decode_text_content("\xFF\xFE"), "");
    // The units are D83D and DE00, a surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
    // written out as one UTF-8 character.
    EXPECT_EQ(decode_text_content(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)), "\U0001F600");
    EXPECT_EQ(decode_text_content(std::string("\xFF\xFE\x3D\xD8x\0", 6)), "\uFFFDx");  // unpaired surrogate
    EXPECT_EQ(decode_text_content("\xEF\xBB\xBFhost"), "host");  // the "CSV UTF-8" mark goes too
    // C3 announces a two-byte sequence, but 28 is a plain "(", so only C3 is replaced and the
    // bracket is kept. FF cannot occur in UTF-8 and gets its own replacement.
    EXPECT_EQ(decode_text_content("a\xC3\x28z\xFF"), "a\uFFFD(z\uFFFD");
    EXPECT_EQ(decode_text_content("\xE2\x82"), "\uFFFD");  // a truncated sequence is one replacement
}

TEST(Importers, EveryReaderRefusesEmptyContent) {
    // Blank content counts as empty too. U+3000 is the ideographic space, so the check has to know
    // more than ASCII whitespace. The third text is a file holding nothing but its byte-order
    // mark.
    for (const std::string &text :
         {std::string(), std::string(" \t\r\n\u3000"), decode_text_content("\xFF\xFE")}) {
        EXPECT_EQ(parse_rdp_file(text, "x").error(), ImporterError::EmptyContent);
        EXPECT_EQ(parse_remmina_file(text, "x").error(), ImporterError::EmptyContent);
        EXPECT_EQ(parse_csv(text).error(), ImporterError::EmptyContent);
    }
    EXPECT_EQ(display_text(ImporterError::EmptyContent), "Empty or invalid file content");
    EXPECT_EQ(display_text(ImporterError::InvalidCsvHeader),
              "Invalid CSV header: expected name, protocol, host, port, username");
}

TEST(Importers, AFileWithoutAServerIsNoConnection) {
    // Binary data that ends in ":x:y", so that it has colons where an .rdp property would have
    // them. The explicit length carries the text past its NUL bytes.
    const std::string picture =
        decode_text_content(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xd8:x:y", 23));
    for (const std::string &text :
         {picture, std::string("screen mode id:i:1"), std::string("full address:s:")}) {
        EXPECT_EQ(parse_rdp_file(text, "office").error(), ImporterError::NoConnection);
        EXPECT_EQ(parse_remmina_file(text, "office").error(), ImporterError::NoConnection);
    }
    // A server key with no value counts the same as no server key at all.
    EXPECT_EQ(parse_remmina_file("[remmina]\nname=Lab\nserver=", "lab").error(), ImporterError::NoConnection);
    EXPECT_EQ(parse_csv(picture).error(), ImporterError::InvalidCsvHeader);
    // This header is valid, so the error is about the missing connection, not the header. In the
    // next case the only row has no host and is skipped, which ends the same way.
    EXPECT_EQ(parse_csv("name,host").error(), ImporterError::NoConnection);
    EXPECT_EQ(parse_csv("name,host\nempty,\n").error(), ImporterError::NoConnection);
    EXPECT_EQ(display_text(ImporterError::NoConnection), "No connection found: the file names no server");
}

TEST(Importers, RdpFile) {
    // Repeated .rdp endings are all stripped from the stem, so "office.rdp.rdp" gives "office".
    // The ending is matched by case, as the "office.RDP" check further down shows.
    const BackupItem base = rdp("full address:s:srv", "office.rdp.rdp");
    EXPECT_EQ(base.name, "office");
    EXPECT_EQ(base.ip, "srv");
    EXPECT_EQ(base.ref, 1u);
    EXPECT_FALSE(base.parent_ref.has_value());
    EXPECT_EQ(base.protocol, "RDP");
    EXPECT_EQ(base.port, "3389");
    EXPECT_EQ(base.resolution, "Adaptive");
    EXPECT_EQ(base.resolution_scale, "100%");
    EXPECT_EQ(base.security_protocol, "Auto");
    EXPECT_EQ(base.quality, "Medium");
    EXPECT_TRUE(base.enable_clipboard && base.enable_audio);
    EXPECT_FALSE(base.enable_microphone);
    EXPECT_EQ(rdp("full address:s:h", "office.RDP").name, "office.RDP");

    // The later members have defaults, so a row spells out values only up to the last one that
    // differs from a plain import.
    struct Case {
        const char *text;
        std::string ip, port, username = "", resolution = "Adaptive";
        bool audio = true, clipboard = true;
    };
    // An address with a single colon is split there, and blanks around both halves are dropped:
    // "host : 44 " gives host and 44. An IPv6 address needs brackets to carry a port, so the bare
    // fe80::1 is taken whole. Where a key is repeated the later line wins, but "username:bob"
    // lacks the type part and does not replace CORP\bob.
    const Case cases[] = {
        {"full address:s:10.0.0.5:3390", "10.0.0.5", "3390"},
        {"full address:s:10.0.0.5", "10.0.0.5", "3389"},
        {"  Full Address :s: 10.0.0.5  ", "10.0.0.5", "3389"},
        {"full address:s:[fe80::1]:3391", "fe80::1", "3391"},
        {"full address:s:[fe80::1]", "fe80::1", "3389"},
        {"full address:s:fe80::1", "fe80::1", "3389"},
        {"full address:s:host : 44 ", "host", "44"},
        {"# full address:s:commented\nfull address:s:a\nfull address:s:b", "b", "3389"},
        // The port line counts only where the address names no port, in either order.
        {"full address:s:h\nserver port:i:3390", "h", "3390"},
        {"server port:i:3390\nfull address:s:h:3391", "h", "3391"},
        {"server port:i:3390\nfull address:s:[fe80::1]", "fe80::1", "3390"},
        {"full address:s:h\nusername:s:", "h", "3389"},
        {"full address:s:h\nusername:s:CORP\\bob\nusername:bob", "h", "3389", "CORP\\bob"},
        {"full address:s:h\ndesktopwidth:i:1920\ndesktopheight:i:1080", "h", "3389", "", "1920x1080"},
        {"full address:s:h\r\ndesktopwidth:i:+1920\r\ndesktopheight:i:1080\r\n", "h", "3389", "",
         "1920x1080"},
        {"full address:s:h\ndesktopwidth:i:1920", "h", "3389"},
        {"full address:s:h\ndesktopwidth:i:0\ndesktopheight:i:1080", "h", "3389"},
        {"full address:s:h\ndesktopwidth:i:wide\ndesktopheight:i:1080", "h", "3389"},
        {"full address:s:h\ndesktopwidth:i:4294967296\ndesktopheight:i:1080", "h", "3389"},
        {"full address:s:h\naudiomode:i:0", "h", "3389", "", "Adaptive", true},
        {"full address:s:h\naudiomode:i:2", "h", "3389", "", "Adaptive", false},
        {"full address:s:h\nredirectclipboard:i:0", "h", "3389", "", "Adaptive", true, false},
        {"full address:s:h\nredirectclipboard:i:true", "h", "3389", "", "Adaptive", true, false},
        {"full address:s:h\nredirectclipboard:i:1", "h", "3389", "", "Adaptive", true, true},
        {"full address:s:h\nprompt for credentials:i:1\rfull address:s:x", "h", "3389"},
    };
    // The size is used only when width and height are both positive numbers in range; 0, "wide"
    // and 4294967296, which is 2^32, fall back to Adaptive. A clipboard value of "true" is not a
    // number and reads as off. A lone \r does not end a line, so the address after it is not read
    // as a new one.
    for (const Case &c : cases) {
        const BackupItem item = rdp(c.text);
        EXPECT_EQ(item.ip, c.ip) << c.text;
        EXPECT_EQ(item.port, c.port) << c.text;
        EXPECT_EQ(item.username, c.username) << c.text;
        EXPECT_EQ(item.resolution, c.resolution) << c.text;
        EXPECT_EQ(item.enable_audio, c.audio) << c.text;
        EXPECT_EQ(item.enable_clipboard, c.clipboard) << c.text;
    }
    // A byte-order mark does not hide the first line.
    EXPECT_EQ(rdp(decode_text_content("\xEF\xBB\xBF"
                                      "full address:s:first\nusername:s:u"))
                  .ip,
              "first");
}

TEST(Importers, RemminaProfile) {
    struct Case {
        const char *text;
        std::string name, ip, port, protocol, username;
    };
    // A missing protocol means RDP, and a missing port takes the protocol's default. Port 3389 on
    // an SSH profile becomes 22, while 5901 on a VNC profile is kept. A colon with nothing after
    // it gives an empty port, not the default. A line without "=" is ignored, and an empty name
    // falls back to the file stem.
    const Case cases[] = {
        {"[remmina]\nserver=10.0.0.5\nprotocol=VNC", "profile", "10.0.0.5", "5900", "VNC", ""},
        {"[remmina]\nserver=10.0.0.5:5901\nprotocol=VNC", "profile", "10.0.0.5", "5901", "VNC", ""},
        {"[remmina]\nserver=10.0.0.5:3389\nprotocol=SSH", "profile", "10.0.0.5", "22", "SSH", ""},
        {"[remmina]\nserver=10.0.0.5\nprotocol=ssh", "profile", "10.0.0.5", "22", "SSH", ""},
        {"[remmina]\nserver=10.0.0.5:\nprotocol=RDP", "profile", "10.0.0.5", "", "RDP", ""},
        {"[remmina]\nserver=[::1]:2222\nprotocol=SSH", "profile", "::1", "2222", "SSH", ""},
        {"[remmina]\nserver=2001:db8::7\nprotocol=VNC", "profile", "2001:db8::7", "5900", "VNC", ""},
        {"[remmina]\nname=\nserver=h", "profile", "h", "3389", "RDP", ""},
        {"[remmina]\nName = Lab box \nserver=h\nusername = ann", "Lab box", "h", "3389", "RDP", "ann"},
        {"[remmina]\n# server=commented\nserver\nserver=h\nkey=value=more", "profile", "h", "3389", "RDP",
         ""},
        // Only the profile's own section is read.
        {"server=before\n[remmina]\nserver=h\nprotocol=VNC\n[ssh]\nserver=tunnel\nprotocol=SFTP\nusername=x",
         "profile", "h", "5900", "VNC", ""},
    };
    for (const Case &c : cases) {
        const BackupItem item = remmina(c.text);
        EXPECT_EQ(item.name, c.name) << c.text;
        EXPECT_EQ(item.ip, c.ip) << c.text;
        EXPECT_EQ(item.port, c.port) << c.text;
        EXPECT_EQ(item.protocol, c.protocol) << c.text;
        EXPECT_EQ(item.username, c.username) << c.text;
        // The reader fills only the common fields; even SSH and VNC profiles come back without
        // their detail parts.
        EXPECT_FALSE(item.ssh || item.vnc || item.share) << c.text;
    }
    EXPECT_EQ(remmina("[remmina]\nserver=h", "lab.remmina.remmina").name, "lab");
    // A protocol outside the supported ones is refused here, whereas the CSV reader below turns
    // telnet into RDP.
    for (const char *protocol : {"SFTP", "SPICE", "X2GO", "sftp"})
        EXPECT_EQ(parse_remmina_file(std::string("[remmina]\nserver=h\nprotocol=") + protocol, "p").error(),
                  ImporterError::UnsupportedProtocol)
            << protocol;
    EXPECT_EQ(display_text(ImporterError::UnsupportedProtocol),
              "Unsupported protocol: only RDP, VNC and SSH connections can be imported");
}

TEST(Importers, CsvTable) {
    // The header settles the delimiter for the whole table: with semicolons there, the comma in
    // "Other,x" is plain text. The empty port becomes 3389, and the last row counts without a line
    // end.
    auto semicolon = csv("Name;Host;Port\nLab;10.0.0.7;\nOther,x;10.0.0.8;2000");
    ASSERT_EQ(semicolon.size(), 2u);
    EXPECT_EQ(semicolon[0].name, "Lab");
    EXPECT_EQ(semicolon[0].ip, "10.0.0.7");
    EXPECT_EQ(semicolon[0].port, "3389");
    EXPECT_EQ(semicolon[1].name, "Other,x");
    EXPECT_EQ(semicolon[1].port, "2000");

    auto full =
        csv("\n  \nname,protocol,host,port,username\r\nJump,ssh,10.0.0.9,,admin\r\nT,telnet,10.0.0.10,,\r\n"
            "V,VNC,10.0.0.11,,\r\n");
    // The blank lines ahead of the header are skipped. The unknown protocol telnet is imported as
    // RDP with RDP's port, so the row is not lost.
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(full[0].protocol, "SSH");
    EXPECT_EQ(full[0].port, "22");
    EXPECT_EQ(full[0].username, "admin");
    EXPECT_EQ(full[1].protocol, "RDP");
    EXPECT_EQ(full[1].port, "3389");
    EXPECT_EQ(full[2].protocol, "VNC");
    EXPECT_EQ(full[2].port, "5900");
    EXPECT_EQ(full[2].username, "");

    // Rows without a host are skipped but keep their index; blank lines do not count.
    auto refs = csv("name,host\na,h1\n\nb,\nc,h3\n");
    ASSERT_EQ(refs.size(), 2u);
    // Refs count data rows from 1 and positions from 0: a is 1 and 0, the skipped b uses up 2 and
    // 1, and c gets 3 and 2.
    EXPECT_EQ(refs[0].ref, 1u);
    EXPECT_EQ(refs[0].position, 0);
    EXPECT_EQ(refs[1].ref, 3u);
    EXPECT_EQ(refs[1].position, 2);

    auto named_by_host = csv("host,name\nh1,\nh2,  \n");
    ASSERT_EQ(named_by_host.size(), 2u);
    EXPECT_EQ(named_by_host[0].name, "h1");
    EXPECT_EQ(named_by_host[1].name, "h2");

    // Both "ip" and "host" name the host column; when a header has both, the one further left is
    // read.
    auto leftmost = csv("ip,host\nfirst,second");
    ASSERT_EQ(leftmost.size(), 1u);
    EXPECT_EQ(leftmost[0].ip, "first");

    EXPECT_EQ(parse_csv("name,port\nx,1").error(), ImporterError::InvalidCsvHeader);
    EXPECT_EQ(csv(decode_text_content(utf16("host;name\r\nh;n\r\n", true))), csv("host;name\nh;n\n"));
    // Excel's "CSV UTF-8" starts with a byte-order mark.
    EXPECT_EQ(csv(decode_text_content("\xEF\xBB\xBFhost,name\r\nh,n\r\n")), csv("host,name\nh,n\n"));
}

TEST(Importers, CsvQuotedFields) {
    auto quoted =
        csv("name,host,username\n"
            "\"Office, 3rd floor\",10.0.0.1,\"ann\"\n"
            "\"Say \"\"hi\"\"\", \"10.0.0.2\" ,\n"
            "\"two\nlines\",10.0.0.3,\"\"\n");
    // Inside quotes a comma or line break belongs to the field, and a doubled quote stands for
    // one. Blanks outside the quotes are dropped, as around 10.0.0.2. The third row spans two
    // lines but still gets ref 3, since rows are counted and not lines.
    ASSERT_EQ(quoted.size(), 3u);
    EXPECT_EQ(quoted[0].name, "Office, 3rd floor");
    EXPECT_EQ(quoted[0].ip, "10.0.0.1");
    EXPECT_EQ(quoted[0].username, "ann");
    EXPECT_EQ(quoted[1].name, "Say \"hi\"");
    EXPECT_EQ(quoted[1].ip, "10.0.0.2");
    EXPECT_EQ(quoted[2].name, "two\nlines");
    EXPECT_EQ(quoted[2].ref, 3u);
    // A semicolon inside a quoted header cell does not choose the delimiter.
    auto commas = csv("\"notes; misc\",host,name\nx,h,n");
    ASSERT_EQ(commas.size(), 1u);
    EXPECT_EQ(commas[0].ip, "h");
    EXPECT_EQ(commas[0].name, "n");
}

TEST(Importers, CsvRowThatDoesNotFitTheHeaderIsAnError) {
    // In order: an unquoted comma makes three fields for two columns, a row is one field short, a
    // trailing comma adds an empty third field, and a quote stays open in a row, then in the
    // header. Even that last one is a row error, not a header error.
    for (const char *text : {"name,host\nOffice, 3rd floor,10.0.0.1", "name,host\na,h\nb", "name,host\na,h,",
                             "name,host\n\"a,h", "\"name,host\nh,n"})
        EXPECT_EQ(parse_csv(text).error(), ImporterError::InvalidCsvRow) << text;
    EXPECT_EQ(
        display_text(ImporterError::InvalidCsvRow),
        "Invalid CSV row: every row needs as many fields as the header, and every quote its closing quote");
}

TEST(Importers, WrappedDocumentImportsLikeABackup) {
    // "proto" is accepted for the protocol column; were it ignored, both rows would be RDP and the
    // counts below would be 0.
    auto backup = wrap_imported_items(csv("host,proto\na,SSH\nb,VNC"));
    EXPECT_EQ(backup.format, "quintaris-backup");
    EXPECT_EQ(backup.format_version, 1u);
    EXPECT_EQ(backup.app_version, "0.4.1");
    EXPECT_EQ(backup.exported_at, "");
    EXPECT_TRUE(backup.validate_structure().ok());
    EXPECT_EQ(backup.summary().ssh_count, 1u);
    EXPECT_EQ(backup.summary().vnc_count, 1u);
}
