// fuzz_seeds OUTDIR: writes the seed corpus of every fuzz target into
// OUTDIR/<target>/, made with the host-BBS writer from a few BBS
// descriptions (a typical node, a local sysop call, malformed drop files).
// Multi-file seeds join their files with the separator of fuzz_support.
#include "fuzz/fixed_base.h"
#include "tools/bbs_writer.h"
#include "tools/bluewave_reader.h"
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sys/stat.h>

// Builds a starting corpus by writing six complete BBS directories to temporary places and cutting
// out of them the files that the file-reading targets take. main fills the shared list of
// directories first and then runs each maker over the whole list, so seed-0 to seed-5 of those
// targets come from the same six descriptions. Scripted targets take hand-written byte strings
// instead, and msgtoidx takes the fixed message base. The directories must outlive the last maker,
// which reads them from disk again.
static const char SEPARATOR[] = "\n=TWKFUZZ=\n";   // as FUZZ_SEPARATOR

static bbs_description typical() {
    bbs_description d;
    const char *names[] = {"Local Chat", "Computers", "Sysop Only", "For Sale", "Netmail"};
    for (int k = 1; k <= 5; k++) {
        bbs_area a;
        a.number = k;
        a.name = names[k - 1];
        // Area 5 is the netmail area and stays without a tag, so the description also holds an
        // area known by its name alone.
        if (k != 5) a.tag = "AREA_" + std::to_string(k);
        if (k == 3) a.level1 = 200;
        d.areas.push_back(a);
    }
    d.netmail_area = 5;
    bbs_user sysop, john;
    sysop.name = "Sam Sysop";
    john.name = "JOHN SMITH";
    john.last_read[0] = 3;
    d.users = {sysop, john};
    bbs_generate_options o;
    o.count = 40;
    o.first_area = 1;
    o.last_area = 4;
    o.to_caller = 5;
    o.min_text = 20;
    o.max_text = 300;
    o.private_percent = 10;
    bbs_generate_messages(d, o);
    d.setup_lines = std::vector<std::string>{"NoBeep", "Limit 200", "BBSID MYBBS.ID", "Point 12",
                                             "OutPath C:\\OUT", "SysOpOut C:\\SYSOP", "LockBaud 1",
                                             "DEFER", "SHOWFILES", "NoBuffers", "NoBREAK", "QWK TESTBBS"};
    d.kestral = "Welcome!\r\nThe bulletin ends here.\x1a";
    d.xorigin = "Tarnwick Sample BBS * 1:100/1 * (555) 555-0100\r\nsecond line\r\n";
    bbs_conf_record r;
    r.name = "JOHN SMITH";
    r.areas = {1, 2, 4};
    r.packer = 2;
    r.protocol = 3;
    r.point = 1;
    r.out_count = 3;
    r.read_total = 120;
    // A copy of r, so the two records differ in name, point and saved_defaults alone. It goes
    // first in the list, which makes a search for JOHN SMITH pass a record that does not match.
    bbs_conf_record other = r;
    other.name = "ALICE WALKER";
    other.point = 2;
    other.saved_defaults = false;
    d.conf = std::vector<bbs_conf_record>{other, r};
    bbs_file_area uploads;
    uploads.directory = "A";
    uploads.name = "New_Uploads";
    uploads.raw_lines = {" a continuation line", "ab"};
    uploads.files = {{"TERMINAL.ZIP", "", "A terminal program", "02-20-90", 480, true, true},
                     {"VLT120.ZIP", "VLT120   ZIP", "The offline reader", "03-05-90", 1010, true, true},
                     {"GAMES.ARC", "", std::string(70, 'd'), "12-31-89", 330, true, true},
                     {"GONE.ZIP", "", "Listed, not on disk", "01-01-90", 1, true, false}};
    // The copy carries the file list over, so a change to uploads has to come before this line to
    // reach both areas. This directory ends in a backslash and the first does not, which covers
    // both spellings.
    bbs_file_area restricted = uploads;
    restricted.directory = "B\\";
    restricted.level = 200;
    restricted.name = "Sysop_Files";
    d.file_areas = {uploads, restricted};
    return d;
}

static bbs_description local_sysop() {
    bbs_description d = typical();
    d.caller.baud = 0;
    d.caller.user_record = 0;
    d.caller.first = "Sam";
    d.caller.last = "Sysop";
    return d;
}

static bbs_description odd_dorinfo(int lines, bool crlf, std::map<int, std::string> text) {
    bbs_description d = typical();
    d.dorinfo.lines = lines;
    d.dorinfo.final_crlf = crlf;
    d.dorinfo.line_text = std::move(text);
    return d;
}

static std::vector<bbs_description> descriptions() {
    // The position in this list is the seed number, so inserting an entry renumbers those after
    // it. Entries 2 to 5 bend the drop file: 13 lines, 11 lines, 12 without the final line end,
    // and 12 with one line of 300 characters.
    return {
        typical(), local_sysop(),
        odd_dorinfo(13, true, {}),
        odd_dorinfo(11, true, {}),
        odd_dorinfo(12, false, {{5, "38400 BAUD,N,8,1"}, {10, "2"}}),
        odd_dorinfo(12, true, {{7, std::string(300, 'A')}, {4, "CO"}}),
    };
}

// The files of each description, written once into a scratch directory.
struct bbs_files {
    std::string dir;
    std::string file(const std::string &name) const {
        std::string bytes;
        bbs_read_file(dir + "/" + name, &bytes);
        return bytes;
    }
};

static std::vector<bbs_files> written;

// An empty part still keeps its place: the parts a, empty, c give a, two separators, c. The first
// part is recognised by its address, so parts with equal text are still separated.
static std::string join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string &p : parts) {
        if (&p != parts.begin()) out += SEPARATOR;
        out += p;
    }
    return out;
}

using seed_maker = std::function<std::string(const bbs_files &)>;

static const std::map<std::string, seed_maker> &seed_makers() {
    static const std::map<std::string, seed_maker> makers = {
        {"drop_file", [](const bbs_files &b) { return b.file("DORINFO1.DEF"); }},
        {"setup_file", [](const bbs_files &b) { return b.file("TWKSETUP.CFG"); }},
        {"exit_info", [](const bbs_files &b) { return join({b.file("EXITINFO.BBS"), b.file("USERS.BBS")}); }},
        {"area_table", [](const bbs_files &b) {
             return join({b.file("CONFIG.BBS"), b.file("AREAS.BBS"), b.file("LASTREAD.BBS"), b.file("USERS.BBS")});
         }},
        // State: a caller with a record and a QWK packet, last read 3, limit
        // 995, netmail area 5.
        {"msgbase", [](const bbs_files &b) {
             return join({b.file("MSGHDR.BBS"), b.file("MSGTXT.BBS"), b.file("MSGTOIDX.BBS"),
                          std::string("\x11\x03\x00\xe3\x03\x05", 6)});
         }},
        {"caller_file", [](const bbs_files &b) { return join({b.file("TWK_CONF.SYS"), "JOHN SMITH", "\x01"}); }},
        // Plan: the last two headers were the batch's, one more was to
        // come, with guard records.
        {"post_recovery", [](const bbs_files &b) {
             return join({b.file("MSGHDR.BBS"), b.file("MSGTXT.BBS"), b.file("MSGIDX.BBS"), b.file("MSGTOIDX.BBS"),
                          b.file("MSGINFO.BBS"), std::string("\x02\x01\x01\x00\x00\x00\x00\x00", 8),
                          std::string(48, '\x11')});
         }},
        {"twkstat", [](const bbs_files &b) { return b.file("TWK_CONF.SYS"); }},
        {"side_files", [](const bbs_files &b) {
             return join({b.file("KESTRAL.BBS"), b.file("XORIGIN.VLT"), "JOHN SMITH"});
         }},
        {"new_files", [](const bbs_files &b) {
             return join({b.file("FLSEARCH.TWK"), b.file("A/FILES.BBS"), "03-01-90\x03"});
         }},
    };
    return makers;
}

// Key scripts for the dialogs: state bytes (flags, areas, new counts) and
// what the caller types.
static std::vector<std::string> dialog_seeds() {
    // A hex escape takes in every hex digit that follows it, so the D after \x03 sits in a literal
    // of its own; written together they would be the single character 0x3D.
    const std::pair<std::string, std::string> scripts[] = {
        {"\x05\x05\x03", "Y"},
        {"\x01\x05\x03", "N"},
        {"\x05\x0a\x07", "NP"},
        {"\x00\x05\x03", "CAYYNYNNYNS\rY"},
        {"\x01\x14\x02", "CPZ2\rQ"},
        {"\x03\x05\x03", "CNYYYYYY1000\rS"},
        {"\x09\xc8\x01", "NUQ"},
        {"\x01\x05\x03", "NUZ"},
        {"\x01\x05\x03" "D", "NUZ"},
        {"\x05\x05\x03" "D", "NUYREPLY.ZIP\r"},
        {"\x01\x05\x03", "NU1BAD NAME\rREPLY.ZIP\r"},
        {"\x45\x05\x03", "LY"},
        {"\x05\x05\x03", "\x03"},
    };
    std::vector<std::string> out;
    for (const auto &[state, keys] : scripts) out.push_back(state + SEPARATOR + keys);
    return out;
}

// Packing and download: state bytes (flags, packer and protocol codes)
// and keys.
static std::vector<std::string> download_seeds() {
    const std::pair<std::string, std::string> scripts[] = {
        {"\x21\x0e", "Z"},             // Zmodem from the menu, DSZ succeeds
        {"\x01\x0e", "ZY1NQ"},         // fails, retry, fails, no
        {"\x31\x0e", ""},              // auto pack with saved Zmodem
        {"\x03\x02", "SQ"},            // the sysop saves
        {"\x09\x03", ""},              // deferred
        {"\x05\x01", ""},              // local call
        {"\xc1\x06", "GXQ"},
    };
    std::vector<std::string> out;
    for (const auto &[state, keys] : scripts) out.push_back(state + SEPARATOR + keys);
    return out;
}

// Telnet streams: a client's opening negotiation, keys with CR NUL and CR
// LF, a doubled 0xFF, a terminal-type subnegotiation.
static std::vector<std::string> telnet_seeds() {
    const std::string iac = "\xff";
    // The first byte tells the target where to cut the stream into two reads. In the second seed
    // it is 0x83 = 131 with 11 bytes in all: 131 % 12 is 11, capped to the 10 bytes that remain,
    // so the first read takes everything.
    return {
        "\x10" + iac + "\xfb\x00" + iac + "\xfd\x00" + iac + "\xfd\x01" + iac + "\xfb\x03" + iac + "\xfd\x03",
        std::string("\x83Y\r\x00N\r\nQ", 8) + iac + iac + "x",
        "\x05" + iac + "\xfa\x18\x00VT100" + iac + "\xf0" + iac + "\xfb\x18" + iac + "\xfe\x00hello",
    };
}

// Reply packets: record 1 the id, then replies of one and of two text
// records, the second marked killed.
static std::string reply_record(int conference, const std::string &to, int blocks, char active) {
    // The spaces pad the fixed fields, and each replace puts in as many characters as it removes,
    // so the record stays 128 bytes long and no offset moves. A recipient of more than 25
    // characters would run into the sender's field at 46.
    std::string h(128, ' ');
    std::string conf = std::to_string(conference), count = std::to_string(blocks);
    h.replace(1, conf.size(), conf);
    h.replace(8, 13, "12-25-2618:00");
    h.replace(21, to.size(), to);
    h.replace(46, 10, "JOHN SMITH");
    h.replace(71, 9, "Re: Hello");
    // The count includes the header record itself, so a reply with one text record passes 2 and
    // one with two passes 3.
    h.replace(116, count.size(), count);
    h[122] = active;
    // Low byte of a little-endian word; the next line clears the high byte, so conferences 0 to
    // 255 fit.
    h[123] = char(conference);
    h[124] = h[125] = h[126] = 0;
    return h;
}

static std::vector<std::string> reply_packet_seeds() {
    std::string id(128, ' ');
    id.replace(0, 8, "NIGHTOWL");
    std::string line = "Hello there.\xe3Second line.\xe3";
    // The padding length is unsigned, so line must not exceed 128 bytes; here it has 26 and gets
    // 102 spaces.
    std::string one = line + std::string(128 - line.size(), ' ');
    std::string two = one + std::string(128, 'x');
    return {id + reply_record(1, "ALICE", 2, '\xe1') + one,
            id + reply_record(2, "", 3, '\xe1') + two + reply_record(3, "BOB", 2, '\xe2') + one};
}

// Blue Wave reply packets: ID.UPL, ID.UPI, ID.NET, ID.OLC, ID.PDQ and the
// texts' bytes.
static std::vector<std::string> bluewave_reply_seeds() {
    bw_upl_reply a, b;
    a.to = "Alice Walker";
    a.subject = "Re: Hello";
    a.filename = "00000.MSG";
    a.echotag = "general";
    a.msg_attr = BW_UPL_PRIVATE | BW_UPL_REPLY;
    a.reply_to = 3;
    a.net_dest = "REPLY: 2:250/7 1a2b3c4d";
    b = a;
    b.echotag = "A_TAG_LONGER_THAN_~3";
    b.filename = "00001.MSG";
    b.msg_attr = BW_UPL_INACTIVE;
    std::string text = "-=> Bob wrote <=-\r\n\r\n\x01PID: Reader\r\nHello.\r\n ";
    std::string olc = "[Global Mail Host Configuration]\r\nAreaChanges = ON\r\n\r\n[GENERAL]\r\nScan = ALL\r\n\r\n"
                      "[ECHO_ONE]\r\nScan = PERSONLY\r\n; a comment\r\n[A_TAG_LONGER_THAN_~3]\r\n\tscan=Pers+All\r\n";
    std::string pdq(678, '\0');
    pdq[676] = 0x04;
    for (const char *tag : {"ECHO_ONE", "", "NETMAIL"}) pdq += std::string(tag) + std::string(21 - strlen(tag), '\0');
    std::string sep = SEPARATOR;
    return {bw_encode_upl("JOHN SMITH", "", {a, b}) + sep + sep + sep + olc + sep + sep + text,
            sep + bw_encode_upi({a, b}) + sep + bw_encode_net({a}) + sep + sep + pdq + sep + text,
            bw_encode_upl("JOHN SMITH", "", {}) + sep + sep + sep + sep + pdq + sep};
}

// The posting path (reply_post): packets for the board FUZZ of
// fuzz_reply_board with replies to every kind of area, one answering
// message 1 (which has a MSGID), one with its reader's tear line, one whose
// conference fields disagree; plans for a first and a second upload, a
// kept name, a caller of level 200 with the flag, and UNPACK refusing.
static std::string fuzz_reply(int conference, int binary, const std::string &reference, const std::string &text) {
    std::string body = text + std::string((128 - text.size() % 128) % 128, ' ');
    std::string h = reply_record(conference, "ALICE", int(body.size() / 128) + 1, '\xe1');
    h.replace(108, reference.size(), reference);
    h[123] = char(binary);
    return h + body;
}

static std::vector<std::string> reply_post_seeds() {
    std::string id(128, ' ');
    id.replace(0, 4, "FUZZ");
    std::string packet = id + fuzz_reply(1, 1, "", "A local reply.\xe3") +
                         fuzz_reply(2, 2, "1", "An echo reply.\xe3 \xe3--- MultiMail/Linux v0.52\xe3") +
                         fuzz_reply(3, 3, "2", "Above his level.\xe3") + fuzz_reply(4, 4, "", "Netmail.\xe3") +
                         fuzz_reply(5, 5, "", "Flagged.\xe3") + fuzz_reply(2, 1, "", "Two conferences.\xe3");
    std::string xorigin = "The Owl's Nest * where night owls post\r\n";
    auto seed = [&](const std::string &plan) { return join({packet, plan, xorigin, "", ""}); };
    return {seed(std::string("\x00\x00\x07\x64\x00", 5)), seed(std::string("\x00\x01\x08\xc8\x04", 5)),
            seed(std::string("\x0b\x00\x00\x64\x00", 5)), seed(std::string("\x01\x02\x01\x64\x00", 5)),
            seed(std::string("\x00\x00\x10\x64\x00", 5))};
}

// Offline commands: TODOOR.EXT as MultiMail writes it, CONFIG lines, a
// reply's QWKE lines and a netmail address.
static std::vector<std::string> qwk_commands_seeds() {
    return {"AREA 2 D\r\nAREA 3 a\r\nRESET 4 20\r\n",
            "DROP ALL\xe3" "ADD 3-10\xe3RESET 3 HIGH-20\xe3\xe3--- MultiMail/Linux v0.52\xe3",
            "To: Bartholomew Featherstonehaugh@2:250/7.1\xe3Subject: A long subject for a netmail\xe3\xe3Text\xe3",
            "ADD -20"};
}

static bool write_seed(const std::string &dir, int n, const std::string &bytes) {
    std::string path = dir + "/seed-" + std::to_string(n);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    return std::fclose(f) == 0;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    std::string out = argv[1];
    mkdir(out.c_str(), 0755);
    for (const bbs_description &d : descriptions()) {
        bbs_files b{bbs_make_temp_dir("twkseed")};
        std::string error;
        if (b.dir.empty() || !write_bbs(d, b.dir, &error)) {
            std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
            return 1;
        }
        written.push_back(b);
    }
    bool ok = true;
    for (const auto &[target, make] : seed_makers()) {
        std::string dir = out + "/" + target;
        mkdir(dir.c_str(), 0755);
        for (size_t i = 0; i < written.size(); i++) ok &= write_seed(dir, int(i), make(written[i]));
    }
    const std::pair<const char *, std::vector<std::string>> scripted[] = {
        {"dialogs", dialog_seeds()}, {"download", download_seeds()}, {"telnet", telnet_seeds()},
        {"reply_packet", reply_packet_seeds()}, {"reply_post", reply_post_seeds()},
        {"qwk_commands", qwk_commands_seeds()}, {"bluewave_reply", bluewave_reply_seeds()}};
    std::string dir;
    for (const auto &[target, seeds] : scripted) {
        dir = out + "/" + target;
        mkdir(dir.c_str(), 0755);
        for (size_t i = 0; i < seeds.size(); i++) ok &= write_seed(dir, int(i), seeds[i]);
    }
    dir = out + "/msgtoidx";
    mkdir(dir.c_str(), 0755);
    std::string index = fuzz_fixed_base().index;
    ok &= write_seed(dir, 0, index);
    ok &= write_seed(dir, 1, index.substr(0, index.size() / 2));
    for (const bbs_files &b : written) bbs_remove_dir(b.dir);
    return ok ? 0 : 1;
}
