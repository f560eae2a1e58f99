// The fixed-width field builder against the formatter it stands in for:
// the same text for every buffer size, including every place a cut can
// fall (inside a literal, a field's text, its padding or a number).
#include <gtest/gtest.h>
#include "common/text.h"
#include <cstdio>
#include <string>

TEST(TextBuilder, SameTextAsTheFormatterAtEveryBufferSize) {
    struct fields { const char *name, *subject; int32_t number; };
    const fields cases[] = {
        {"Sam Sysop", "Re: the text", 12345},
        {"A name of more than twenty-five characters", "", -32768},
        {"", "A subject of more than twenty-five characters", 0},
    };
    for (const fields &c : cases) {
        for (size_t size = 1; size <= 100; size++) {
            char want[128], got[128];
            snprintf(want, size, "  To:  %-25.25s  #:  %-5d%d %.25s\r\n", c.name, int(c.number), int(c.number),
                     c.subject);
            text_builder b = text_begin(got, size);
            text_put(&b, "  To:  ");
            text_put_field(&b, c.name, 25);
            text_put(&b, "  #:  ");
            text_put_int(&b, c.number, 5);
            text_put_int(&b, c.number, 0);
            text_put_blanks(&b, 1);
            text_put_cut(&b, c.subject, 25);
            text_put(&b, "\r\n");
            ASSERT_STREQ(got, want) << "size " << size;
            ASSERT_EQ(text_length(&b, got), strlen(want)) << "size " << size;
        }
    }
}
