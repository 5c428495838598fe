#include "db/importers/importers.h"

#include <gtest/gtest.h>

using namespace db::importers;
using db::transfer::BackupItem;

namespace {

// UTF-16 bytes of an ASCII text after a byte-order mark.
std::string utf16(const std::string &ascii, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) {
        out += little ? c : '\0';
        out += little ? '\0' : c;
    }
    return out;
}

BackupItem rdp(const std::string &text, const std::string &stem = "office") {
    auto item = parse_rdp_file(text, stem);
    EXPECT_TRUE(item.ok()) << text;
    return item.ok() ? *item : BackupItem{};
}

BackupItem remmina(const std::string &text, const std::string &stem = "profile") {
    auto item = parse_remmina_file(text, stem);
    EXPECT_TRUE(item.ok()) << text;
    return item.ok() ? *item : BackupItem{};
}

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
    EXPECT_EQ(rdp(decode_text_content(utf16(windows_text, true))), rdp(unix_text));

    EXPECT_EQ(decode_text_content(std::string("\xFF\xFE"
                                              "A\0B\0C",
                                              7)),
              "AB");  // a last odd byte is dropped
    EXPECT_EQ(decode_text_content("\xFF\xFE"), "");
    EXPECT_EQ(decode_text_content(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)), "\U0001F600");
    EXPECT_EQ(decode_text_content(std::string("\xFF\xFE\x3D\xD8x\0", 6)), "\uFFFDx");  // unpaired surrogate
    EXPECT_EQ(decode_text_content("\xEF\xBB\xBFhost"), "\uFEFFhost");
    EXPECT_EQ(decode_text_content("a\xC3\x28z\xFF"), "a\uFFFD(z\uFFFD");
    EXPECT_EQ(decode_text_content("\xE2\x82"), "\uFFFD");  // a truncated sequence is one replacement
}

TEST(Importers, EveryReaderRefusesEmptyContent) {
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

TEST(Importers, RdpFile) {
    const BackupItem base = rdp("screen mode id:i:1", "office.rdp.rdp");
    EXPECT_EQ(base.name, "office");
    EXPECT_EQ(base.ip, "office");  // no address line: the name stands in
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
    EXPECT_EQ(rdp("x:i:1", "office.RDP").name, "office.RDP");

    struct Case {
        const char *text;
        std::string ip, port, username, resolution;
        bool audio = true, clipboard = true;
    };
    const Case cases[] = {
        {"full address:s:10.0.0.5:3390", "10.0.0.5", "3390", "", "Adaptive"},
        {"full address:s:10.0.0.5", "10.0.0.5", "3389", "", "Adaptive"},
        {"  Full Address :s: 10.0.0.5  ", "10.0.0.5", "3389", "", "Adaptive"},
        {"full address:s:[fe80::1]:3391", "fe80::1", "3391", "", "Adaptive"},
        {"full address:s:[fe80::1]", "fe80::1", "3389", "", "Adaptive"},
        {"full address:s:fe80::1", "fe80::1", "3389", "", "Adaptive"},
        {"full address:s:host : 44 ", "host", "44", "", "Adaptive"},
        {"# full address:s:commented\nfull address:s:a\nfull address:s:b", "b", "3389", "", "Adaptive"},
        {"\xEF\xBB\xBF"
         "full address:s:lost",
         "office", "3389", "", "Adaptive"},
        {"username:s:", "office", "3389", "", "Adaptive"},
        {"username:s:CORP\\bob\nusername:bob", "office", "3389", "CORP\\bob", "Adaptive"},
        {"desktopwidth:i:1920\ndesktopheight:i:1080", "office", "3389", "", "1920x1080"},
        {"desktopwidth:i:+1920\r\ndesktopheight:i:1080\r\n", "office", "3389", "", "1920x1080"},
        {"desktopwidth:i:1920", "office", "3389", "", "Adaptive"},
        {"desktopwidth:i:0\ndesktopheight:i:1080", "office", "3389", "", "Adaptive"},
        {"desktopwidth:i:wide\ndesktopheight:i:1080", "office", "3389", "", "Adaptive"},
        {"desktopwidth:i:4294967296\ndesktopheight:i:1080", "office", "3389", "", "Adaptive"},
        {"audiomode:i:0", "office", "3389", "", "Adaptive", true},
        {"audiomode:i:2", "office", "3389", "", "Adaptive", false},
        {"redirectclipboard:i:0", "office", "3389", "", "Adaptive", true, false},
        {"redirectclipboard:i:true", "office", "3389", "", "Adaptive", true, false},
        {"redirectclipboard:i:1", "office", "3389", "", "Adaptive", true, true},
        {"prompt for credentials:i:1\rfull address:s:x", "office", "3389", "", "Adaptive"},
    };
    for (const Case &c : cases) {
        const BackupItem item = rdp(c.text);
        EXPECT_EQ(item.ip, c.ip) << c.text;
        EXPECT_EQ(item.port, c.port) << c.text;
        EXPECT_EQ(item.username, c.username) << c.text;
        EXPECT_EQ(item.resolution, c.resolution) << c.text;
        EXPECT_EQ(item.enable_audio, c.audio) << c.text;
        EXPECT_EQ(item.enable_clipboard, c.clipboard) << c.text;
    }
}

TEST(Importers, RemminaProfile) {
    struct Case {
        const char *text;
        std::string name, ip, port, protocol, username;
    };
    const Case cases[] = {
        {"[remmina]\nserver=10.0.0.5\nprotocol=VNC", "profile", "10.0.0.5", "5900", "VNC", ""},
        {"server=10.0.0.5:5901\nprotocol=VNC", "profile", "10.0.0.5", "5901", "VNC", ""},
        {"server=10.0.0.5:3389\nprotocol=SSH", "profile", "10.0.0.5", "22", "SSH", ""},
        {"server=10.0.0.5\nprotocol=ssh", "profile", "10.0.0.5", "22", "SSH", ""},
        {"server=10.0.0.5\nprotocol=SFTP", "profile", "10.0.0.5", "3389", "RDP", ""},
        {"server=10.0.0.5:\nprotocol=RDP", "profile", "10.0.0.5", "", "RDP", ""},
        {"server=[::1]:2222\nprotocol=SSH", "profile", "::1", "2222", "SSH", ""},
        {"server=2001:db8::7\nprotocol=VNC", "profile", "2001:db8::7", "5900", "VNC", ""},
        {"name=\nserver=h", "profile", "h", "3389", "RDP", ""},
        {"Name = Lab box \nserver=h\nusername = ann", "Lab box", "h", "3389", "RDP", "ann"},
        {"# server=commented\n[ssh]\nserver\nserver=h\nkey=value=more", "profile", "h", "3389", "RDP", ""},
    };
    for (const Case &c : cases) {
        const BackupItem item = remmina(c.text);
        EXPECT_EQ(item.name, c.name) << c.text;
        EXPECT_EQ(item.ip, c.ip) << c.text;
        EXPECT_EQ(item.port, c.port) << c.text;
        EXPECT_EQ(item.protocol, c.protocol) << c.text;
        EXPECT_EQ(item.username, c.username) << c.text;
        EXPECT_FALSE(item.ssh || item.vnc || item.share) << c.text;
    }
    EXPECT_EQ(remmina("server=h", "lab.remmina.remmina").name, "lab");
}

TEST(Importers, CsvTable) {
    auto semicolon = csv("Name;Host;Port\nLab;10.0.0.7;\nOther,x;10.0.0.8;2000");
    ASSERT_EQ(semicolon.size(), 2u);
    EXPECT_EQ(semicolon[0].name, "Lab");
    EXPECT_EQ(semicolon[0].ip, "10.0.0.7");
    EXPECT_EQ(semicolon[0].port, "3389");
    EXPECT_EQ(semicolon[1].name, "Other,x");
    EXPECT_EQ(semicolon[1].port, "2000");

    auto full =
        csv("\n  \nname,protocol,host,port,username\r\nJump,ssh,10.0.0.9,,admin\r\nT,telnet,10.0.0.10,,\r\n"
            "V,VNC,10.0.0.11\r\n");
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(full[0].protocol, "SSH");
    EXPECT_EQ(full[0].port, "22");
    EXPECT_EQ(full[0].username, "admin");
    EXPECT_EQ(full[1].protocol, "RDP");
    EXPECT_EQ(full[1].port, "3389");
    EXPECT_EQ(full[2].protocol, "VNC");
    EXPECT_EQ(full[2].port, "5900");
    EXPECT_EQ(full[2].username, "");

    // Skipped rows keep their index; blank lines do not count.
    auto refs = csv("name,host\na,h1\n\nb,\nc,h3\nd\n");
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].ref, 1u);
    EXPECT_EQ(refs[0].position, 0);
    EXPECT_EQ(refs[1].ref, 3u);
    EXPECT_EQ(refs[1].position, 2);

    auto named_by_host = csv("host,name\nh1\nh2,\n");
    ASSERT_EQ(named_by_host.size(), 2u);
    EXPECT_EQ(named_by_host[0].name, "h1");
    EXPECT_EQ(named_by_host[1].name, "h2");

    auto leftmost = csv("ip,host\nfirst,second");
    ASSERT_EQ(leftmost.size(), 1u);
    EXPECT_EQ(leftmost[0].ip, "first");

    auto quoted = csv("name,host\n\"a,b\",h");
    ASSERT_EQ(quoted.size(), 1u);
    EXPECT_EQ(quoted[0].name, "\"a");
    EXPECT_EQ(quoted[0].ip, "b\"");

    EXPECT_TRUE(csv("server_name;address;user").empty());
    EXPECT_EQ(parse_csv("name,port\nx,1").error(), ImporterError::InvalidCsvHeader);
    EXPECT_EQ(parse_csv("\xEF\xBB\xBFhost,name\nh,n").error(), ImporterError::InvalidCsvHeader);
    EXPECT_EQ(csv(decode_text_content(utf16("host;name\r\nh;n\r\n", true))), csv("host;name\nh;n\n"));
}

TEST(Importers, WrappedDocumentImportsLikeABackup) {
    auto backup = wrap_imported_items(csv("host,proto\na,SSH\nb,VNC"));
    EXPECT_EQ(backup.format, "quintaris-backup");
    EXPECT_EQ(backup.format_version, 1u);
    EXPECT_EQ(backup.app_version, "0.4.1");
    EXPECT_EQ(backup.exported_at, "");
    EXPECT_TRUE(backup.validate_structure().ok());
    EXPECT_EQ(backup.summary().ssh_count, 1u);
    EXPECT_EQ(backup.summary().vnc_count, 1u);
}
