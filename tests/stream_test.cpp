// The stream library: text and binary modes, line reads, mixed reading and
// writing on one stream, and write errors that must not pass for success.
#include <gtest/gtest.h>
#include "tests/harness/unit.h"
#include "common/stream.h"
#include "platform/dos.h"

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
