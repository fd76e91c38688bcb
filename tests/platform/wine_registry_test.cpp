/*
 * Tests the reader of Wine's registry text files, first on strings in memory and then on real
 * files. Parsing takes the wanted keys and value names and returns a snapshot with a state and the
 * keys found; most tests check the state first and look up keys only after that. The rule behind
 * many cases is that damage counts where it could change the answer: inside a wanted key it makes
 * the hive unreadable, while odd lines elsewhere are skipped. The file tests add what only a disk
 * can show, such as missing files, pipes, the size cap, permissions and memory use.
 */
#include "platform/linux/wine/wine_registry.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "common/detection_helpers.hpp"

namespace qel::platform {
namespace {

using testing::hive_text;
using testing::TempDir;
using testing::write_file;

// Builds registry string data as the parser stores it: each unit with its low byte first, then two
// zero bytes as terminator. U+263A becomes 3a 26 00 00, and an empty text is still two bytes long.
std::vector<std::uint8_t> utf16z(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// The second key lies below the first, which lets the tests check that a section for the subkey
// alone also proves its parent. Tests refer to them by index, so the order must stay.
const std::vector<std::string> protocol_keys = {"Software\\Classes\\roblox",
                                                "Software\\Classes\\roblox\\shell\\open\\command"};

TEST(WineHive, ReadsRequestedKeysWithEveryValueForm) {
    const std::string text = hive_text({
        "",
        "[Software\\\\Classes\\\\other] 1712345678",
        "@=\"ignored\"",
        "",
        "[Software\\\\Classes\\\\roblox] 1712345678",
        "#time=1da8c1e2f3b4c5d",
        "@=\"URL: Roblox Protocol\"",
        "\"URL Protocol\"=\"\"",
        "\"Expand\"=str(2):\"%LOCALAPPDATA%\\\\x\"",
        "\"Number\"=dword:0000002a",
        "\"Multi\"=hex(7):61,00,00,00,62,00,\\",
        "  00,00,00,00",
        "\"Blob\"=hex:",
        "",
        "[Software\\\\Classes\\\\roblox\\\\shell\\\\open\\\\command] 1712345678",
        "@=\"\\\"C:\\\\x\\\\RobloxPlayerBeta.exe\\\" %1\"",
    });
    // The empty name asks for the default value, written as "@" in the file. Without this list the
    // parser uses a shorter set of names and would drop "Expand" and the others.
    const std::vector<std::string> every_value = {"", "URL Protocol", "Expand", "Number", "Multi", "Blob"};
    const auto snapshot = parse_wine_hive(text, protocol_keys, every_value);
    ASSERT_EQ(snapshot.state, RegistryStoreState::ok);
    // The "other" section is well formed but was not asked for, so it leaves no entry.
    ASSERT_EQ(snapshot.keys.size(), 2u);

    const RegistryKey* key = snapshot.find_key("Software\\Classes\\roblox");
    ASSERT_NE(key, nullptr);
    // Values are expected in file order. The dword 0000002a is stored low byte first as 2a 00 00
    // 00, and "Multi" joins six bytes from its first line with four from the continued one. "Blob"
    // shows that an empty byte list is a valid value.
    const std::vector<RegistryValue> expected = {
        {"", registry_type_string, utf16z(u"URL: Roblox Protocol")},
        {"URL Protocol", registry_type_string, utf16z(u"")},
        {"Expand", registry_type_expand_string, utf16z(u"%LOCALAPPDATA%\\x")},
        {"Number", registry_type_dword, {0x2a, 0, 0, 0}},
        {"Multi", registry_type_multi_string, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
        {"Blob", registry_type_binary, {}},
    };
    EXPECT_EQ(key->values, expected);

    // The lookup ignores ASCII case just as the parser does, so callers need not know how the file
    // spells a key.
    const RegistryKey* command = snapshot.find_key("software\\classes\\ROBLOX\\shell\\open\\command");
    ASSERT_NE(command, nullptr);
    ASSERT_NE(command->find_value(""), nullptr);
    EXPECT_EQ(registry_string_text(*command->find_value("")), "\"C:\\x\\RobloxPlayerBeta.exe\" %1");
}

TEST(WineHive, DecodesQuotedTextEscapes) {
    const struct {
        // The text as it stands in the file: these are raw or doubly escaped literals, so the
        // parser sees the backslashes. `decoded` is the expected text in UTF-16 units, before the
        // terminator is added.
        const char* escaped;
        std::u16string decoded;
    } cases[] = {
        {R"(a\\b)", u"a\\b"},
        {R"(say \"hi\")", u"say \"hi\""},
        {R"(\n\t\r\a\b\e\f\v)", u"\n\t\r\a\b\x1b\f\v"},
        {R"(\x41\x263a)", u"A\u263a"},
        {R"(\xd83d\xde00)", u"\U0001F600"},  // a surrogate pair written unit by unit
        {R"(\x263ab)", u"\u263ab"},          // at most four digits belong to the escape
        {R"(\xzz)", u"xzz"},                 // \x without a digit is the letter
        {R"(\101\0)", std::u16string(u"A") + u'\0'},
        {R"(\q\[\])", u"q[]"},  // any other escaped character stands for itself
        {"\xed\x95\x9c", u"\ud55c"},  // raw UTF-8
        {"\xff!", u"\ufffd!"},         // a stray byte is replaced, not fatal
    };
    for (const auto& c : cases) {
        const std::string text = hive_text({"[Software\\\\Classes\\\\roblox]", std::string("@=\"") + c.escaped + "\""});
        const auto snapshot = parse_wine_hive(text, protocol_keys);
        ASSERT_EQ(snapshot.state, RegistryStoreState::ok) << c.escaped;
        const RegistryKey* key = snapshot.find_key(protocol_keys[0]);
        ASSERT_NE(key, nullptr) << c.escaped;
        ASSERT_NE(key->find_value(""), nullptr) << c.escaped;
        // Compares bytes instead of converted text, so an embedded zero cannot hide a difference:
        // \101\0 is an octal "A" and a zero unit, which with the terminator gives 41 00 00 00 00
        // 00.
        EXPECT_EQ(key->find_value("")->data, utf16z(c.decoded)) << c.escaped;
    }
}

TEST(WineHive, EscapedSeparatorsAndQuotesInKeyAndValueNames) {
    // The escape \x61 is "a" and ends at the "s", which is no hex digit, so the section name reads
    // "Classes". Names have to be decoded before they are compared with the wanted keys.
    const std::string text = hive_text({
        "[Software\\\\Cl\\x61sses\\\\roblox] 1",  // an escaped letter in a key name
        "\"na\\\"me\"=\"1\"",
        "\"URL PROTOCOL\"=\"\"",
    });
    // The wanted names are given in decoded form, with a plain quote in the first, and in another
    // case than the file uses for the second.
    const std::vector<std::string> names = {"na\"me", "URL Protocol"};
    const auto snapshot = parse_wine_hive(text, protocol_keys, names);
    ASSERT_EQ(snapshot.state, RegistryStoreState::ok);
    const RegistryKey* key = snapshot.find_key(protocol_keys[0]);
    ASSERT_NE(key, nullptr);
    EXPECT_NE(key->find_value("na\"me"), nullptr);
    EXPECT_NE(key->find_value("url protocol"), nullptr);  // value names ignore ASCII case too
}

TEST(WineHive, KeyExistenceFollowsSectionsIgnoringCase) {
    // A wanted key exists if a section names it or something below it. The last two sibling rows
    // show that the match must end at a separator: "roblox-player" and "robloxx" begin with the
    // same letters but prove nothing.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        bool protocol_key_exists;
        bool command_key_exists;
    } cases[] = {
        {"upper-case section", {"[SOFTWARE\\\\classes\\\\Roblox] 1", "@=\"\""}, true, false},
        {"only a subkey has a section", {"[Software\\\\Classes\\\\roblox\\\\shell\\\\open\\\\command] 1", "@=\"\""},
         true, true},
        {"a longer sibling name is another key", {"[Software\\\\Classes\\\\roblox-player] 1", "@=\"\""}, false,
         false},
        {"a name sharing the prefix is another key", {"[Software\\\\Classes\\\\robloxx\\\\shell] 1"}, false, false},
        {"nothing", {}, false, false},
    };
    for (const auto& c : cases) {
        const auto snapshot = parse_wine_hive(hive_text(c.lines), protocol_keys);
        ASSERT_EQ(snapshot.state, RegistryStoreState::ok) << c.name;
        EXPECT_EQ(snapshot.find_key(protocol_keys[0]) != nullptr, c.protocol_key_exists) << c.name;
        EXPECT_EQ(snapshot.find_key(protocol_keys[1]) != nullptr, c.command_key_exists) << c.name;
    }
    // A key that exists only through its subkeys has no values of its own.
    const auto snapshot = parse_wine_hive(hive_text({"[Software\\\\Classes\\\\roblox\\\\shell\\\\open\\\\command]",
                                                     "@=\"x\""}),
                                          protocol_keys);
    // Its state alone must not suggest values: the "x" belongs to the command key, and the parent
    // is listed with an empty list.
    EXPECT_TRUE(snapshot.find_key(protocol_keys[0])->values.empty());
}

TEST(WineHive, LastOfRepeatedSectionsAndValuesWins) {
    // The second section does not replace the first as a whole. Its default value overrides
    // "first", while "A", which it does not mention, stays from the earlier section.
    const auto snapshot = parse_wine_hive(
        hive_text({"[Software\\\\Classes\\\\roblox]", "@=\"first\"", "\"A\"=\"1\"", "[Other]",
                   "[software\\\\classes\\\\roblox]", "@=\"second\""}),
        protocol_keys, std::vector<std::string>{"", "a"});
    ASSERT_EQ(snapshot.state, RegistryStoreState::ok);
    const RegistryKey* key = snapshot.find_key(protocol_keys[0]);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(registry_string_text(*key->find_value("")), "second");
    EXPECT_NE(key->find_value("A"), nullptr);

    // A repeated value name, in any ASCII case, keeps its first place and its last data.
    const auto repeated = parse_wine_hive(
        hive_text({"[Software\\\\Classes\\\\roblox]", "\"Name\"=\"1\"", "\"other\"=\"2\"", "\"NAME\"=\"3\"",
                   "\"OTHER\"=dword:00000004", "\"name\"=\"5\"", "\"N\\x00e4me\"=\"6\"", "\"N\\x00c4me\"=\"7\""}),
        protocol_keys, std::vector<std::string>{"NAME", "Other", "N\u00e4me", "N\u00c4me"});
    ASSERT_EQ(repeated.state, RegistryStoreState::ok);
    const RegistryKey* values = repeated.find_key(protocol_keys[0]);
    ASSERT_NE(values, nullptr);
    // Seven lines end up as four values: three spellings of "name" and two of "other" fold into
    // one entry each, and the two umlaut names stay apart.
    ASSERT_EQ(values->values.size(), 4u) << "an a-umlaut in either case is two names: only ASCII letters fold";
    // The entry takes over the spelling of the last line as well as its data: "Name" = 1, then
    // "NAME" = 3, then "name" = 5.
    EXPECT_EQ(values->values[0].name, "name");
    EXPECT_EQ(registry_string_text(values->values[0]), "5");
    EXPECT_EQ(values->values[1].name, "OTHER");
    // The type follows the last line too: this value began as a string and was replaced by a
    // dword.
    EXPECT_EQ(values->values[1].type, registry_type_dword);
    EXPECT_EQ(registry_string_text(values->values[2]), "6");
    EXPECT_EQ(registry_string_text(values->values[3]), "7");
}

TEST(WineHive, CarriageReturnLineEndsAndBlankIndentationAreAccepted) {
    // Written out by hand to control the line ends. The text also has blanks before a name, blanks
    // around an equals sign, and a backslash that is followed by a carriage return and must still
    // count as a continuation.
    std::string text = "WINE REGISTRY Version 2\r\n\r\n[Software\\\\Classes\\\\roblox] 1\r\n  \"URL Protocol\" = \"\"\r\n"
                       "\"Bin\"=hex(2):41,00,\\\r\n  42,00,00,00\r\n";
    const auto snapshot = parse_wine_hive(text, protocol_keys, std::vector<std::string>{"URL Protocol", "Bin"});
    ASSERT_EQ(snapshot.state, RegistryStoreState::ok);
    const RegistryKey* key = snapshot.find_key(protocol_keys[0]);
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->find_value("URL Protocol"), nullptr);
    ASSERT_NE(key->find_value("Bin"), nullptr);
    // The bytes from both lines form 41 00 42 00 00 00, so "AB" proves that the list was joined
    // across the line end.
    EXPECT_EQ(registry_string_text(*key->find_value("Bin")), "AB");
}

TEST(WineHive, MalformedInputMakesTheHiveUnreadable) {
    // Each text breaks one rule. The state covers the whole hive, so there is no partial result: a
    // damaged value spoils it even if its name was not asked for, as the last row shows, because
    // it stands in a wanted key. A section line without its bracket counts anywhere, since it
    // decides which key the following lines belong to.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"another header", "REGEDIT4\n[Software\\\\Classes\\\\roblox]\n"},
        {"header with a later version", "WINE REGISTRY Version 3\n"},
        {"section without its bracket", hive_text({"[Software\\\\Classes\\\\roblox"})},
        {"unterminated section elsewhere", hive_text({"[Other\\\\Key"})},
        {"value without equals sign", hive_text({"[Software\\\\Classes\\\\roblox]", "\"URL Protocol\""})},
        {"unterminated string", hive_text({"[Software\\\\Classes\\\\roblox]", "@=\"abc"})},
        {"backslash ends the line", hive_text({"[Software\\\\Classes\\\\roblox]", "@=\"abc\\"})},
        {"text after a string", hive_text({"[Software\\\\Classes\\\\roblox]", "@=\"a\" b"})},
        {"unknown data form", hive_text({"[Software\\\\Classes\\\\roblox]", "@=qword:1"})},
        {"bad hex byte", hive_text({"[Software\\\\Classes\\\\roblox]", "@=hex:4g"})},
        {"bad hex type", hive_text({"[Software\\\\Classes\\\\roblox]", "@=hex(x):41"})},
        {"dword with nine digits", hive_text({"[Software\\\\Classes\\\\roblox]", "@=dword:000000001"})},
        {"hex continued past the end", hive_text({"[Software\\\\Classes\\\\roblox]", "@=hex(1):41,00,\\"})},
        {"garbage inside a requested key", hive_text({"[Software\\\\Classes\\\\roblox]", "what is this"})},
        {"malformed value not asked for", hive_text({"[Software\\\\Classes\\\\roblox]", "\"Other\"=qword:1"})},
    };
    for (const auto& c : cases) {
        // The expected state is unreadable and not missing, so a damaged registry cannot pass for
        // one without the protocol keys.
        EXPECT_EQ(parse_wine_hive(c.text, protocol_keys).state, RegistryStoreState::unreadable) << c.name;
    }
}

TEST(WineHive, OddLinesOutsideRequestedKeysAreSkippedAsWineDoes) {
    // The same kinds of damage that fail inside a wanted key come before it here, including an
    // open quote and a continued byte list. The wanted section after them must still be recognised
    // as a new section.
    const std::string text = hive_text({
        "[Other\\\\Key] 1",
        "what is this",
        "\"broken=",
        "@=qword:1",
        "\"Big\"=hex:01,02,\\",
        "  03,04",
        "[Software\\\\Classes\\\\roblox] 1",
        "\"URL Protocol\"=\"\"",
    });
    const auto snapshot = parse_wine_hive(text, protocol_keys);
    ASSERT_EQ(snapshot.state, RegistryStoreState::ok);
    EXPECT_NE(snapshot.find_key(protocol_keys[0]), nullptr);
}

TEST(WineHive, OverlongLinesMatterOnlyWhereTheirContentIsNeeded) {
    // Longer than the line limit by itself, so the line is over it whatever stands around the
    // text.
    const std::string huge(max_wine_hive_line_bytes + 10, 'a');
    const auto elsewhere =
        parse_wine_hive(hive_text({"[Other]", "\"v\"=\"" + huge + "\"", "[Software\\\\Classes\\\\roblox]", "@=\"x\""}),
                        protocol_keys);
    ASSERT_EQ(elsewhere.state, RegistryStoreState::ok);
    EXPECT_NE(elsewhere.find_key(protocol_keys[0]), nullptr);

    const auto inside = parse_wine_hive(hive_text({"[Software\\\\Classes\\\\roblox]", "@=\"" + huge + "\""}),
                                        protocol_keys);
    // Here the long line holds the wanted default value. Cutting it short would give wrong data,
    // so the hive is refused.
    EXPECT_EQ(inside.state, RegistryStoreState::unreadable);
}

// Of the keys asked for, only the values asked for are kept; a byte list continued over many lines costs memory
// only when it is one of them, and then no more than one line could hold.
TEST(WineHive, OnlyTheValuesAskedForAreKept) {
    // One line of 200,000 zero bytes at three characters each, about 600,000 characters, with a
    // backslash to continue it.
    const std::string line_of_bytes = [] {
        std::string text;
        for (int i = 0; i < 200'000; ++i) text += "00,";
        return text + "\\";
    }();
    // Six such lines and a last "00" add up to 1,200,001 bytes for a single value. The name is a
    // parameter so that the same list can be tried once as an unwanted and once as a wanted value.
    const auto continued_list = [&](const std::string& name) {
        std::vector<std::string> lines = {"[Software\\\\Classes\\\\roblox]", "\"" + name + "\"=hex:" + line_of_bytes};
        for (int i = 0; i < 5; ++i) lines.push_back("  " + line_of_bytes);
        lines.push_back("  00");
        lines.push_back("\"URL Protocol\"=\"\"");
        lines.push_back("\"Other\"=\"x\"");
        lines.push_back("@=\"default\"");
        return hive_text(lines);
    };
    const auto snapshot = parse_wine_hive(continued_list("Big"), protocol_keys);
    ASSERT_EQ(snapshot.state, RegistryStoreState::ok);
    const RegistryKey* key = snapshot.find_key(protocol_keys[0]);
    ASSERT_NE(key, nullptr);
    // "Big" and "Other" are gone, while the two values behind the long list are kept, so skipping
    // it ended at the right line.
    ASSERT_EQ(key->values.size(), 2u);
    EXPECT_EQ(key->values[0].name, "URL Protocol");
    EXPECT_EQ(registry_string_text(key->values[1]), "default");

    // Now the list is the data of a wanted value, which would have to be held in memory, so its
    // total size counts and the hive is refused.
    EXPECT_EQ(parse_wine_hive(continued_list("URL Protocol"), protocol_keys).state, RegistryStoreState::unreadable);
}

TEST(WineHiveFile, MissingFileIsAnEmptyRegistryAndOtherTroubleIsUnreadable) {
    TempDir dir;
    EXPECT_EQ(read_wine_hive(dir.path() / "user.reg", protocol_keys).state, RegistryStoreState::missing);
    EXPECT_EQ(read_wine_hive(dir.path() / "no-folder" / "user.reg", protocol_keys).state,
              RegistryStoreState::missing);

    write_file(dir.path() / "file", "x");
    // The parent in this path is a regular file, so opening it fails with "not a directory"
    // instead of "no such file". Both mean that no hive is there.
    EXPECT_EQ(read_wine_hive(dir.path() / "file" / "user.reg", protocol_keys).state, RegistryStoreState::missing);

    // Something exists at the path but cannot be read as a hive, and that must not look like an
    // empty registry.
    EXPECT_EQ(read_wine_hive(dir.path(), protocol_keys).state, RegistryStoreState::unreadable);  // a folder

    const auto fifo = dir.path() / "fifo.reg";
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a reader
    // that did not guard against that would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_wine_hive(fifo, protocol_keys).state, RegistryStoreState::unreadable);  // and does not block
}

TEST(WineHiveFile, ReadsAFileInChunksAndRefusesOneBeyondTheCap) {
    TempDir dir;
    // Enough filler that the requested key lies beyond the first read chunk.
    std::vector<std::string> lines;
    // Each entry holds a line break, so this makes 5,000 sections of two lines each. Lines are
    // bound to fall across chunk borders, which the reader has to put together again.
    for (int i = 0; i < 5000; ++i) lines.push_back("[Other\\\\Key" + std::to_string(i) + "] 1\n\"v\"=\"filler\"");
    lines.push_back("[Software\\\\Classes\\\\roblox] 1");
    lines.push_back("\"URL Protocol\"=\"\"");
    const std::string text = hive_text(lines);
    const auto file = dir.path() / "system.reg";
    write_file(file, text);

    const auto snapshot = read_wine_hive(file, protocol_keys);
    ASSERT_EQ(snapshot.state, RegistryStoreState::ok);
    EXPECT_NE(snapshot.find_key(protocol_keys[0]), nullptr);

    const auto values = protocol_registry_values();
    // The cap is inclusive: a file of exactly that many bytes is read, and a limit one byte
    // smaller refuses it. The value names are passed only because the cap comes after them in the
    // parameter list.
    EXPECT_EQ(read_wine_hive(file, protocol_keys, values, text.size()).state, RegistryStoreState::ok);
    EXPECT_EQ(read_wine_hive(file, protocol_keys, values, text.size() - 1).state, RegistryStoreState::unreadable);
}

// The peak memory of a whole process that reads the hive, in KiB: the read runs in a child of its own.
long peak_kib_of_read(const std::filesystem::path& file) {
    // Peak memory of a process does not go down again, so measuring in the test process would mix
    // in earlier tests. A child per read gives each file its own figure.
    const pid_t child = ::fork();
    if (child == 0) {
        // The child reports success through its exit status and leaves with _exit, which skips
        // exit handlers and does not flush output buffers copied from the parent a second time.
        const auto snapshot = read_wine_hive(file, protocol_keys);
        const RegistryKey* key = snapshot.find_key(protocol_keys[0]);
        ::_exit(snapshot.state == RegistryStoreState::ok && key != nullptr && key->find_value("URL Protocol") ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 returns the resource usage of exactly this child. A failed fork or wait gives -1,
    // which cannot be mistaken for a size.
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the read failed";
    // Linux reports this field in KiB, the unit the limit in the test below is written in.
    return usage.ru_maxrss;
}

TEST(WineHiveFile, AKeyOfAMillionValuesCostsNoMoreMemoryThanAnEmptyHive) {
    TempDir dir;
    const auto small = dir.path() / "small.reg";
    // The small hive gives the cost of the child process itself, including what it inherits from
    // the parent, so the difference shows what the large file adds.
    write_file(small, hive_text({"[Software\\\\Classes\\\\roblox]", "\"URL Protocol\"=\"\""}));
    const auto large = dir.path() / "large.reg";
    {
        // The inner block closes the stream, so the whole text has reached the file before a child
        // opens it.
        std::ofstream out(large, std::ios::binary);
        out << "WINE REGISTRY Version 2\n[Software\\\\Classes\\\\roblox] 1\n@=\"URL: Roblox Protocol\"\n";
        for (int i = 0; i < 1'000'000; ++i) out << "\"Value" << i << "\"=\"data " << i << "\"\n";
        // The wanted value comes last, so the reader has to get through the million others to find
        // it and cannot stop early.
        out << "\"URL Protocol\"=\"\"\n";
    }
    const long baseline = peak_kib_of_read(small);
    const long peak = peak_kib_of_read(large);
    // Without a valid baseline the difference below would mean nothing. The allowance of 32 * 1024
    // KiB is 32 MiB, well below the cost of keeping each value.
    ASSERT_GT(baseline, 0);
    // Keeping every value took about 170 MiB here.
    EXPECT_LT(peak - baseline, 32 * 1024) << "peak " << peak << " KiB against " << baseline << " KiB";
}

TEST(WineHiveFile, UnreadableFileIsUnreadable) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    const auto file = dir.path() / "user.reg";
    write_file(file, hive_text({}));
    // The contents are a valid hive and only the permission is taken away, so the state can come
    // from nothing but the failed open.
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    EXPECT_EQ(read_wine_hive(file, protocol_keys).state, RegistryStoreState::unreadable);
}

TEST(RegistryStringText, DecodesStringTypesAsTheProtocolCheckNeedsThem) {
    // The data is UTF-16 with the low byte first and the result is UTF-8. The bytes 3d d8 are the
    // unit d83d: followed by "x" it becomes the replacement character, followed by de00 it forms
    // U+1F600. Trailing zeros are cut, zeros between strings become a line break, and a single
    // byte left at the end is dropped.
    const struct {
        const char* name;
        RegistryValue value;
        // Empty for types that hold no text, so a caller can tell a dword or binary value from a
        // string that happens to be empty.
        std::optional<std::string> text;
    } cases[] = {
        {"string with terminator", {"", registry_type_string, {'a', 0, 'b', 0, 0, 0}}, "ab"},
        {"several trailing zeros", {"", registry_type_expand_string, {'a', 0, 0, 0, 0, 0}}, "a"},
        {"multi-string inner zeros", {"", registry_type_multi_string, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}}, "a\nb"},
        {"lone surrogate", {"", registry_type_string, {0x3d, 0xd8, 'x', 0}}, "\xef\xbf\xbdx"},
        {"surrogate pair", {"", registry_type_string, {0x3d, 0xd8, 0x00, 0xde}}, "\xf0\x9f\x98\x80"},
        {"odd trailing byte", {"", registry_type_string, {'a', 0, 'b'}}, "a"},
        {"dword is no text", {"", registry_type_dword, {1, 0, 0, 0}}, std::nullopt},
        {"binary is no text", {"", registry_type_binary, {'a', 0}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(registry_string_text(c.value), c.text) << c.name;
}

}  // namespace
}  // namespace qel::platform
