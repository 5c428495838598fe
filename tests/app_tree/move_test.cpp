/*
 * Checks where a dragged entry lands and which drops are refused. The window receives the dragged
 * id as text and the target as a number, with -1 for the top level; each test compares the whole
 * tree before and after. Moves within one test build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include "peers/log_capture.h"
#include "tree_fixture.h"

namespace {

// A (expanded) holds a1 and B (expanded), which holds b1; C is collapsed and holds c1; t1 and t2
// are top-level connections.
class MoveTest : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        A = folder("A");
        a1 = server("a1", A);
        B = folder("B", A);
        b1 = server("b1", B);
        C = folder("C", -1, false);
        server("c1", C);
        t1 = server("t1");
        t2 = server("t2");
        refresh();
    }
    // Uses EXPECT because a failed ASSERT would only leave this helper, not the calling test.
    void move(int32_t dragged, int32_t target) {
        window_.invoke_move_item(QString::number(dragged), target);
        EXPECT_TRUE(finish_writes());
    }
    int32_t A = 0, a1 = 0, B = 0, b1 = 0, C = 0, t1 = 0, t2 = 0;
};

TEST_F(MoveTest, DropsFollowTheMoveRule) {
    EXPECT_EQ(rows(), "A/0 a1/1 B/1 b1/2 C/0 t1/0 t2/0");
    move(t2, C);
    EXPECT_EQ(rows(), "A/0 a1/1 B/1 b1/2 C/0 c1/1 t2/1 t1/0") << "a collapsed folder opens, last child";
    move(b1, t1);
    EXPECT_EQ(rows(), "A/0 a1/1 B/1 C/0 c1/1 t2/1 t1/0 b1/0") << "directly after a connection";
    move(b1, a1);
    EXPECT_EQ(rows(), "A/0 a1/1 b1/1 B/1 C/0 c1/1 t2/1 t1/0") << "after a connection in another folder";
    // B goes alone, since b1 was moved out of it two steps earlier.
    move(B, -1);
    EXPECT_EQ(rows(), "A/0 a1/1 b1/1 C/0 c1/1 t2/1 t1/0 B/0") << "end of the top level";
    move(A, C);
    EXPECT_EQ(rows(), "C/0 c1/1 t2/1 A/1 a1/2 b1/2 t1/0 B/0") << "a folder moves with its subtree";
}

TEST_F(MoveTest, MovesIntoTheOwnSubtreeAreRefused) {
    peers::LogCapture log;
    struct Case {
        int32_t dragged;
        int32_t target;
    };
    // Covers the entry itself, a direct child, a nested folder and a grandchild, so the check has
    // to follow parents all the way up.
    for (const Case &c : {Case{A, A}, Case{A, a1}, Case{A, B}, Case{A, b1}, Case{B, b1}}) {
        move(c.dragged, c.target);
        EXPECT_TRUE(log.contains("info Prevented cycle: moving " + std::to_string(c.dragged) +
                                 " into descendant " + std::to_string(c.target)))
            << testing::PrintToString(log.lines());
    }
    window_.invoke_move_item("-1", t1);
    ASSERT_TRUE(finish_writes());
    EXPECT_TRUE(log.contains("info Prevented cycle: moving -1 into descendant " + std::to_string(t1)));
    EXPECT_EQ(rows(), "A/0 a1/1 B/1 b1/2 C/0 t1/0 t2/0");
}

TEST_F(MoveTest, PayloadsThatAreNoIdAreIgnoredSilently) {
    peers::LogCapture log;
    const QString t2_text = QString::number(t2);
    // Only a plain decimal that fits a signed 32-bit id counts: 2147483648 is one too large, and
    // 4294967296 would wrap to 0 if cut to 32 bits. The Arabic digit is one to Unicode but not to
    // this rule.
    for (const QString &payload : {QString(" ") + t2_text, t2_text + " ", QString("++") + t2_text,
                                   t2_text + "a", QString(""), QString("-"), QString("4294967296"),
                                   QString("2147483648"), QString::fromUtf8("٣"), QString("0x10")}) {
        window_.invoke_move_item(payload, C);
        ASSERT_TRUE(finish_writes());
        EXPECT_EQ(rows(), "A/0 a1/1 B/1 b1/2 C/0 t1/0 t2/0") << payload.toStdString();
    }
    EXPECT_TRUE(log.lines().empty()) << testing::PrintToString(log.lines());
    window_.invoke_move_item(QString("+") + t2_text, C);
    ASSERT_TRUE(finish_writes());
    EXPECT_EQ(rows(), "A/0 a1/1 B/1 b1/2 C/0 c1/1 t2/1 t1/0") << "a single leading + is allowed";
}

TEST_F(MoveTest, StoreFailuresAreLoggedAndChangeNothing) {
    peers::LogCapture log;
    move(t1, 9999);
    EXPECT_TRUE(log.contains("error Failed to move item: ")) << testing::PrintToString(log.lines());
    // The target may not open either: C stays closed, so c1 is missing from the rows.
    block("BEFORE UPDATE OF parent_id ON servers");
    move(t1, C);
    EXPECT_EQ(record(t1).parent_id, -1);
    EXPECT_EQ(rows(), "A/0 a1/1 B/1 b1/2 C/0 t1/0 t2/0");
}

// Unlike a missing target, which is logged as an error, a missing dragged entry still lets the
// target open.
TEST_F(MoveTest, AnUnknownDraggedIdMovesNothing) {
    move(5555, C);
    EXPECT_EQ(rows(), "A/0 a1/1 B/1 b1/2 C/0 c1/1 t1/0 t2/0") << "the target folder still opens";
}

}  // namespace
