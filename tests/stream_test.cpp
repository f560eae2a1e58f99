// The stream library: text and binary modes, line reads, mixed reading and
// writing on one stream, and write errors that must not pass for success.
#include <gtest/gtest.h>
#include "tests/harness/unit.h"
#include "common/stream.h"
#include "platform/dos.h"
#include "tests/harness/fault_files.h"
#include <optional>
#include <sys/resource.h>

class StreamTest : public DoorTest {};

TEST_F(StreamTest, TextModeTranslatesLineEndsBothWays) {
    dstream *w = ds_open("T.TXT", "wt");
    ASSERT_NE(w, nullptr);
    ds_printf(w, "one\ntwo\n");
    ds_close(w);
    EXPECT_EQ(read_file("T.TXT"), "one\r\ntwo\r\n");

    write_file("R.TXT", "a\r\nb\rc\r\n\x1azzz");
    dstream *r = ds_open("R.TXT", "rt");
    ASSERT_NE(r, nullptr);
    char line[16];
    ASSERT_NE(ds_gets(line, sizeof line, r), nullptr);
    EXPECT_STREQ(line, "a\n");
    ASSERT_NE(ds_gets(line, sizeof line, r), nullptr);
    EXPECT_STREQ(line, "b\rc\n");          // a lone CR is a character
    EXPECT_EQ(ds_gets(line, sizeof line, r), nullptr);   // Ctrl-Z ends the text
    EXPECT_TRUE(ds_eof(r));
    ds_close(r);
}

// Text writes of every shape (line feeds first, last, in runs, none; pieces
// smaller and larger than the buffer) come out as the text with CR LF, in
// every buffer size, and the position counts the bytes as written.
TEST_F(StreamTest, TextWritesInPiecesTranslateEveryLineFeed) {
    for (uint32_t bufsize : {7u, 64u, 512u, 65536u}) {
        dstream *w = ds_open("P.TXT", "wt");
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(ds_setvbuf(w, bufsize), 0);
        std::string want;
        uint32_t seed = bufsize;
        auto next = [&seed](uint32_t n) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % n; };
        for (int op = 0; op < 2000; op++) {
            std::string piece(1 + next(op % 50 == 0 ? 300 : 40), 'x');
            for (char &c : piece) c = next(4) == 0 ? '\n' : char('a' + next(26));
            ASSERT_EQ(ds_write(piece.data(), uint32_t(piece.size()), w), piece.size());
            for (char c : piece) want += c == '\n' ? std::string("\r\n") : std::string(1, c);
            ASSERT_EQ(ds_tell(w), int32_t(want.size())) << "op " << op << " buffer " << bufsize;
        }
        ASSERT_EQ(ds_close(w), 0);
        EXPECT_EQ(read_file("P.TXT"), want) << "buffer " << bufsize;
    }
}

TEST_F(StreamTest, BinaryLinesKeepCrLfAndLongLinesComeInParts) {
    write_file("B.DEF", "0123456789\r\nx");
    dstream *r = ds_open("B.DEF", "rb");
    ASSERT_NE(r, nullptr);
    char part[5];
    ASSERT_NE(ds_gets(part, sizeof part, r), nullptr);
    EXPECT_STREQ(part, "0123");
    ASSERT_NE(ds_gets(part, sizeof part, r), nullptr);
    EXPECT_STREQ(part, "4567");
    ASSERT_NE(ds_gets(part, sizeof part, r), nullptr);
    EXPECT_STREQ(part, "89\r\n");
    EXPECT_FALSE(ds_eof(r));
    ASSERT_NE(ds_gets(part, sizeof part, r), nullptr);
    EXPECT_STREQ(part, "x");
    EXPECT_TRUE(ds_eof(r));
    ds_close(r);
}

TEST_F(StreamTest, ReadWriteStreamSeeksBetweenDirections) {
    write_file("H.BBS", std::string(1000, 'a'));
    dstream *s = ds_open("H.BBS", "r+b");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ds_setvbuf(s, 4096), 0);
    uint8_t rec[100];
    ASSERT_EQ(ds_read(rec, 100, s), 100u);
    ASSERT_EQ(ds_read(rec, 100, s), 100u);
    EXPECT_EQ(ds_tell(s), 200);
    ASSERT_EQ(ds_seek(s, 100, DOS_SEEK_SET), 0);
    ASSERT_EQ(ds_write("BBBBB", 5, s), 5u);
    ASSERT_EQ(ds_seek(s, 100, DOS_SEEK_SET), 0);
    ASSERT_EQ(ds_read(rec, 6, s), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(rec), 6), "BBBBBa");
    EXPECT_EQ(ds_tell(s), 106);
    ds_close(s);
    std::string all = read_file("H.BBS");
    EXPECT_EQ(all.size(), 1000u);
    EXPECT_EQ(all.substr(98, 9), "aaBBBBBaa");
}

TEST_F(StreamTest, CloseAllClosesEveryStream) {
    dstream *a = ds_open("A.VLT", "wb");
    dstream *b = ds_open("B.VLT", "wb");
    ASSERT_TRUE(a && b);
    ds_puts("x", a);
    ds_puts("y", b);
    ds_close_all();
    EXPECT_EQ(read_file("A.VLT"), "x");
    EXPECT_EQ(read_file("B.VLT"), "y");
}

// Random reads, writes, seeks (often back to the start of the last read, the
// message base's rewrite pattern) and flushes on an r+b stream, against a
// string standing for the file: every read returns the model's bytes, and
// the file ends up as the model, for buffers smaller and larger than the
// records, and with the writes behind on a worker.
TEST_F(StreamTest, MixedReadsWritesAndSeeksMatchTheFileByteForByte) {
    for (bool behind : {false, true})
    for (uint32_t bufsize : {7u, 64u, 512u, 4096u}) {
        SCOPED_TRACE(behind ? "writes behind" : "writes in place");
        std::string model(3000, '\0');
        for (size_t i = 0; i < model.size(); i++) model[i] = char('a' + i % 23);
        write_file("M.BBS", model);
        dstream *s = ds_open("M.BBS", "r+b");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(ds_setvbuf(s, bufsize), 0);
        if (behind) {
            ASSERT_TRUE(ds_write_behind(s));
        }
        uint32_t seed = bufsize;
        auto next = [&seed](uint32_t n) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % n; };
        int32_t pos = 0, last_read = 0;
        for (int op = 0; op < 4000; op++) {
            uint8_t buf[300];
            uint32_t n = 1 + next(200);
            switch (next(6)) {
            case 0: case 1: {
                last_read = pos;
                uint32_t got = ds_read(buf, n, s);
                uint32_t want = pos < int32_t(model.size()) ? std::min<uint32_t>(n, uint32_t(model.size()) - uint32_t(pos)) : 0;
                ASSERT_EQ(got, want) << "op " << op << " buffer " << bufsize;
                ASSERT_EQ(std::string(reinterpret_cast<char *>(buf), got), model.substr(size_t(pos), got));
                pos += int32_t(got);
                break;
            }
            case 2: {
                for (uint32_t i = 0; i < n; i++) buf[i] = uint8_t('A' + next(26));
                ASSERT_EQ(ds_write(buf, n, s), n);
                if (size_t(pos) + n > model.size()) model.resize(size_t(pos) + n);
                model.replace(size_t(pos), n, reinterpret_cast<char *>(buf), n);
                pos += int32_t(n);
                break;
            }
            case 3: pos = last_read; ASSERT_EQ(ds_seek(s, pos, DOS_SEEK_SET), 0); break;
            case 4: pos = int32_t(next(uint32_t(model.size()))); ASSERT_EQ(ds_seek(s, pos, DOS_SEEK_SET), 0); break;
            default: ASSERT_EQ(ds_flush(s), 0); break;
            }
            ASSERT_EQ(ds_tell(s), pos) << "op " << op;
        }
        ASSERT_EQ(ds_close(s), 0);
        EXPECT_EQ(read_file("M.BBS"), model) << "buffer " << bufsize;
    }
}

// Another program's write: a handle of its own, at `at`.
void write_through_other_handle(const char *name, int32_t at, const std::string &bytes) {
    int h = dos_open(name, DOS_RDWR | DOS_COMPAT);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos_seek(h, at, DOS_SEEK_SET), at);
    ASSERT_EQ(dos_write(h, bytes.data(), uint32_t(bytes.size())), int32_t(bytes.size()));
    dos_close(h);
}

// A seek anywhere but back to the last read drops the buffer: a record
// another handle rewrote meanwhile is read as it now is.
TEST_F(StreamTest, SeekElsewhereReadsWhatAnotherHandleWrote) {
    write_file("S.BBS", std::string(400, 'a'));
    dstream *s = ds_open("S.BBS", "r+b");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ds_setvbuf(s, 4096), 0);
    uint8_t rec[100];
    ASSERT_EQ(ds_read(rec, 100, s), 100u);
    ASSERT_EQ(ds_seek(s, 0, DOS_SEEK_SET), 0);
    ASSERT_EQ(ds_write("XX", 2, s), 2u);        // a rewrite inside the buffer
    write_through_other_handle("S.BBS", 200, "zz");
    ASSERT_EQ(ds_seek(s, 200, DOS_SEEK_SET), 0);
    ASSERT_EQ(ds_read(rec, 3, s), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(rec), 3), "zza");
    ds_close(s);
}

// Rewrites that do not follow each other go out separately: bytes between
// them that another handle changed meanwhile are left as that handle wrote
// them.
TEST_F(StreamTest, RewritesWriteOnlyTheBytesThisStreamChanged) {
    write_file("R.BBS", std::string(400, 'a'));
    dstream *s = ds_open("R.BBS", "r+b");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ds_setvbuf(s, 4096), 0);
    uint8_t rec[100];
    ASSERT_EQ(ds_read(rec, 100, s), 100u);
    ASSERT_EQ(ds_seek(s, 0, DOS_SEEK_SET), 0);
    ASSERT_EQ(ds_write("XX", 2, s), 2u);
    write_through_other_handle("R.BBS", 150, "zz");
    ASSERT_EQ(ds_read(rec, 98, s), 98u);
    ASSERT_EQ(ds_read(rec, 100, s), 100u);
    ASSERT_EQ(ds_read(rec, 100, s), 100u);
    ASSERT_EQ(ds_seek(s, 200, DOS_SEEK_SET), 0);
    ASSERT_EQ(ds_write("YY", 2, s), 2u);
    ASSERT_EQ(ds_close(s), 0);
    std::string all = read_file("R.BBS");
    EXPECT_EQ(all.substr(0, 3), "XXa");
    EXPECT_EQ(all.substr(149, 4), "azza");
    EXPECT_EQ(all.substr(199, 4), "aYYa");
}

// A length filled in once its record is written (a QWK header's record
// count): whether the placeholder is still in the buffer or already in the
// file, it lands where it was written, and what follows still goes to the
// end; also while earlier buffers are still being written behind.
TEST_F(StreamTest, OverwritesLandWhereTheBytesWereWritten) {
    for (bool behind : {false, true})
    for (uint32_t bufsize : {7u, 64u, 4096u}) {
        SCOPED_TRACE(behind ? "writes behind" : "writes in place");
        dstream *s = ds_open("O.DAT", "wb");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(ds_setvbuf(s, bufsize), 0);
        if (behind) {
            ASSERT_TRUE(ds_write_behind(s));
        }
        std::string model;
        uint32_t seed = bufsize;
        auto next = [&seed](uint32_t n) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % n; };
        for (int record = 0; record < 200; record++) {
            int32_t at = ds_tell(s);
            ASSERT_EQ(ds_write("????", 4, s), 4u);
            std::string body(1 + next(300), char('a' + record % 26));
            ASSERT_EQ(ds_write(body.data(), uint32_t(body.size()), s), body.size());
            char length[5];
            snprintf(length, sizeof length, "%04u", unsigned(body.size()));
            ASSERT_EQ(ds_overwrite(s, at, length, 4), 4u);
            model += std::string(length, 4) + body;
            ASSERT_EQ(ds_tell(s), int32_t(model.size()));
        }
        ASSERT_EQ(ds_close(s), 0);
        EXPECT_EQ(read_file("O.DAT"), model) << "buffer " << bufsize;
    }
}

// A full disk under a stream that writes behind reports as one writing
// itself does: by the time ds_flush returns, the short write is known and
// marks the stream, ds_close answers as it does without, and what reached
// the file is the start of what was written.  The disk is a test file table (its writes done on
// the program's thread) or the file size limit (the worker's own writes).
TEST_F(StreamTest, FullDiskUnderWritesBehindIsReportedAsWithout) {
    enum : uint32_t { BUFFER = 4096, ROOM = 10000, WRITTEN = 30000 };
    std::string bytes(WRITTEN, 0);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char('a' + i % 26);
    struct full_disk { const char *name; bool behind, file_table; };
    const full_disk cases[] = {
        {"in place, file table", false, true}, {"behind, file table", true, true},
        {"in place, size limit", false, false}, {"behind, size limit", true, false},
    };
    int closed_in_place = 0;
    for (const full_disk &c : cases) {
        SCOPED_TRACE(c.name);
        fault_files faults;
        faults.disk_space = ROOM;
        std::optional<fault_files_scope> table;
        if (c.file_table) table.emplace(faults);
        dstream *s = ds_open("F.VLT", "wb");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(ds_setvbuf(s, BUFFER), 0);
        if (c.behind) {
            ASSERT_TRUE(ds_write_behind(s));
        }
        struct rlimit old, lim;
        getrlimit(RLIMIT_FSIZE, &old);
        lim = old;
        lim.rlim_cur = ROOM;
        if (!c.file_table) {
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        }
        uint32_t put = 0;
        for (uint32_t at = 0; at < WRITTEN; at += 100) put += ds_write(bytes.data() + at, 100, s);
        int flushed = ds_flush(s);
        bool marked = s->write_error;
        int closed = ds_close(s);
        if (!c.file_table) setrlimit(RLIMIT_FSIZE, &old);
        table.reset();
        EXPECT_LT(put, uint32_t(WRITTEN));      // the writes after the full disk came back short
        EXPECT_EQ(flushed, -1);
        EXPECT_TRUE(marked);
        if (!c.behind) closed_in_place = closed;
        EXPECT_EQ(closed, closed_in_place);
        std::string file = read_file("F.VLT");
        EXPECT_LE(file.size(), size_t(ROOM));
        EXPECT_EQ(file, bytes.substr(0, file.size()));
    }
}
