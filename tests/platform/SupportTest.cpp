// BString, BList, the errno to status mapping, and the hold that lets work
// finish before a request to end the program.
#include "OS.h"
#include "Termination.h"
#include "TraceFlush.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include "List.h"
#include "String.h"
#include "SupportDefs.h"
#include "TestSupport.h"

#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <vector>

// Checks the support layer piece by piece: status numbers, errno mapping, strings, lists, the
// termination hold and the splitting of work over threads. Most cases build their own values and
// share nothing. The termination cases run in child processes, since the signals they send are
// meant to kill the receiver, and the parent judges by the child's output and wait status. The
// PrintTo overloads are found by GoogleTest through the argument's type and make its failure
// messages readable.
void PrintTo(const BString& text, std::ostream* out)
{
    *out << '"' << text.String() << '"';
}

TEST(StatusCodes, HaveTheValuesTheProgramPrints)
{
    EXPECT_EQ(B_OK, 0);
    EXPECT_EQ(B_ERROR, -1);
    // Compared as uint32 because these literals have the top bit set and do not fit a signed
    // 32-bit integer.
    EXPECT_EQ(static_cast<uint32>(B_ENTRY_NOT_FOUND), 0x80006003u);
    EXPECT_EQ(static_cast<uint32>(B_FILE_ERROR), 0x80006000u);
    EXPECT_EQ(static_cast<uint32>(B_NOT_ALLOWED), 0x8000000fu);
    EXPECT_EQ(static_cast<uint32>(B_DEVICE_FULL), 0x80006007u);
    EXPECT_EQ(static_cast<uint32>(B_NO_MEMORY), 0x80000000u);
    EXPECT_EQ(static_cast<uint32>(B_BAD_VALUE), 0x80000005u);
    EXPECT_EQ(static_cast<uint32>(B_BUSY), 0x8000000eu);
    EXPECT_EQ(static_cast<uint32>(B_NO_INIT), 0x8000000du);
    EXPECT_EQ(static_cast<uint32>(B_PERMISSION_DENIED), 0x80000002u);
    EXPECT_EQ(static_cast<uint32>(B_FILE_EXISTS), 0x80006002u);
}

struct ErrnoCase {
    int error;
    status_t status;
};

// Without this overload GoogleTest would show a failing parameter as the raw bytes of the struct.
void PrintTo(const ErrnoCase& c, std::ostream* out)
{
    *out << "errno " << c.error;
}

class ErrnoMapping : public testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoMapping, GivesTheNearestStatus)
{
    EXPECT_EQ(status_from_errno(GetParam().error), GetParam().status)
        << "errno " << GetParam().error;
}

// Several errnos share a status, as EACCES, EPERM and EROFS do, so a status cannot be turned back
// into its errno. ECHILD and E2BIG stand for errnos without a status of their own, which fall back
// to B_ERROR.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrnoMapping,
    testing::Values(ErrnoCase{ENOENT, B_ENTRY_NOT_FOUND}, ErrnoCase{ENODATA, B_ENTRY_NOT_FOUND},
                    ErrnoCase{EACCES, B_PERMISSION_DENIED}, ErrnoCase{EPERM, B_PERMISSION_DENIED},
                    ErrnoCase{EROFS, B_PERMISSION_DENIED}, ErrnoCase{ENOSPC, B_DEVICE_FULL},
                    ErrnoCase{EDQUOT, B_DEVICE_FULL}, ErrnoCase{ENOMEM, B_NO_MEMORY},
                    ErrnoCase{EEXIST, B_FILE_EXISTS}, ErrnoCase{EINVAL, B_BAD_VALUE},
                    ErrnoCase{EBUSY, B_BUSY}, ErrnoCase{EISDIR, B_IS_A_DIRECTORY},
                    ErrnoCase{ENOTDIR, B_NOT_A_DIRECTORY}, ErrnoCase{ENAMETOOLONG, B_NAME_TOO_LONG},
                    ErrnoCase{EIO, B_IO_ERROR}, ErrnoCase{ENOTSUP, B_UNSUPPORTED},
                    ErrnoCase{EOPNOTSUPP, B_UNSUPPORTED}, ErrnoCase{EFBIG, B_FILE_TOO_LARGE},
                    ErrnoCase{EMFILE, B_NO_MORE_FDS}, ErrnoCase{ENFILE, B_NO_MORE_FDS},
                    ErrnoCase{ELOOP, B_LINK_LIMIT}, ErrnoCase{EXDEV, B_CROSS_DEVICE_LINK},
                    ErrnoCase{ENOTEMPTY, B_DIRECTORY_NOT_EMPTY}, ErrnoCase{EBADF, B_FILE_ERROR},
                    // No errno is no success either.
                    ErrnoCase{0, B_ERROR}, ErrnoCase{ECHILD, B_ERROR}, ErrnoCase{E2BIG, B_ERROR}));

TEST(BString, KeepsBytesAsGiven)
{
    // Not valid UTF-8, yet kept: the length counts bytes, five for the name, one space and two
    // more, giving 8.
    const char latin1[] = "Bj\xf6rk \xff\xfe";
    BString text(latin1);
    EXPECT_EQ(text.Length(), 8);
    EXPECT_STREQ(text.String(), latin1);
    EXPECT_TRUE(text == latin1);

    BString empty(nullptr);
    EXPECT_EQ(empty.Length(), 0);
    EXPECT_STREQ(empty.String(), "");
    EXPECT_TRUE(empty == "");
    EXPECT_TRUE(empty == nullptr);
}

TEST(BString, TakesAtMostTheLengthAndStopsAtNul)
{
    EXPECT_EQ(BString("abcdef", 3), BString("abc"));
    // The length given spans all five bytes, but the NUL at index 2 ends the copy, leaving "ab".
    EXPECT_EQ(BString("ab\0cd", 5), BString("ab"));
    EXPECT_EQ(BString("abc", 0), BString(""));
    // A negative length means the whole string, unlike 0, which takes nothing.
    EXPECT_EQ(BString("abc", -1), BString("abc"));
    BString text;
    text.SetTo("hello", 4).Append("p!", 1);
    EXPECT_EQ(text, BString("hellp"));
}

TEST(BString, AppendsNumbersAndTruncates)
{
    BString text;
    text << 3 << "/" << 12;
    EXPECT_EQ(text, BString("3/12"));
    text.Truncate(100);
    EXPECT_EQ(text, BString("3/12"));
    text.Truncate(1);
    EXPECT_EQ(text, BString("3"));
    // Minus binds tighter than <<, so this appends the lowest 32-bit int. It is written as a
    // subtraction because 2147483648 itself does not fit an int.
    text << -2147483647 - 1;
    EXPECT_EQ(text, BString("3-2147483648"));
    // A negative length empties the text, while one beyond the end, like the 100 above, neither
    // pads nor cuts.
    text.Truncate(-5);
    EXPECT_EQ(text.Length(), 0);
}

TEST(BString, RemoveLastRemovesOnlyTheLastOccurrence)
{
    // The editor takes a file's folder as its path without the leaf.
    BString path("/music/a.mp3/a.mp3");
    // The name also occurs at 7, as the folder; only the one at 13 may go, or the folder's path
    // would be damaged.
    EXPECT_EQ(path.FindLast("a.mp3"), 13);
    path.RemoveLast("a.mp3");
    EXPECT_EQ(path, BString("/music/a.mp3/"));

    BString other("abc");
    EXPECT_EQ(other.FindLast("x"), B_ERROR);
    // A text that is absent, empty or null removes nothing, and each call returns the string so
    // that calls can be chained.
    other.RemoveLast("x").RemoveLast("").RemoveLast(nullptr);
    EXPECT_EQ(other, BString("abc"));
}

TEST(BList, ItemAtIsNullOutsideTheList)
{
    int a = 1, b = 2, c = 3;
    // The 2 is neither a count nor a limit: the list starts empty and takes three items below.
    BList list(2);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.ItemAt(0), nullptr);
    EXPECT_EQ(list.ItemAt(-1), nullptr);

    EXPECT_TRUE(list.AddItem(&a));
    EXPECT_TRUE(list.AddItem(&c));
    // Inserting at 1 moves &c from index 1 to 2. An index past the count or below zero is refused
    // and leaves the list as it was.
    EXPECT_TRUE(list.AddItem(&b, 1));
    EXPECT_FALSE(list.AddItem(&b, 4));
    EXPECT_FALSE(list.AddItem(&b, -1));
    ASSERT_EQ(list.CountItems(), 3);
    EXPECT_EQ(list.ItemAt(0), &a);
    EXPECT_EQ(list.ItemAt(1), &b);
    EXPECT_EQ(list.ItemAt(2), &c);
    EXPECT_EQ(list.ItemAt(3), nullptr);
    EXPECT_EQ(list.ItemAt(-1), nullptr);
    EXPECT_EQ(list.ItemAt(INT32_MIN), nullptr);

    // Hands back the pointer taken out. The items are addresses of locals, so the list must never
    // free them, here or in MakeEmpty.
    EXPECT_EQ(list.RemoveItem(1), &b);
    EXPECT_EQ(list.RemoveItem(5), nullptr);
    EXPECT_EQ(list.CountItems(), 2);
    list.MakeEmpty();
    EXPECT_EQ(list.CountItems(), 0);
    EXPECT_EQ(list.ItemAt(0), nullptr);
}

// A request to end (SIGTERM, SIGINT, SIGHUP) that comes during a hold waits
// for its release, and then ends the process as the signal would; one that
// comes outside a hold ends it at once. Each runs in a child of its own.
TEST(TerminationHold, ARequestToEndWaitsForTheHoldThenEndsAsTheSignalWould)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        for (bool held : {true, false}) {
            SCOPED_TRACE(held ? "held" : "not held");
            test::ChildResult child = test::in_child([&](int out) {
                be_private::flush_trace_on_fatal_signals();
                if (held)
                    hold_termination();
                // An unblocked signal that a single-threaded process sends itself is delivered
                // before kill returns, so without a hold the child dies before its first write.
                kill(getpid(), signal);
                (void)!write(out, "finished ", 9);
                if (held)
                    release_termination();
                (void)!write(out, "went on", 7);
            });
            // "went on" must be missing even when held: the release itself has to end the process,
            // before the second write.
            EXPECT_EQ(child.said, held ? "finished " : "");
            int status = child.status;
            // An exit with a code would not do: a parent must see death by that very signal.
            // WTERMSIG means something only once this holds.
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), signal);
        }
    }
}

// Every index is worked on once, whatever the count, piece and threads:
// fewer files than a piece, an uneven last piece, more threads than pieces.
TEST(RunInPieces, WorksOnEachIndexOnce)
{
    // Each row is count, piece size and threads. With 1001 and 8 there are 125 full pieces and a
    // last one of a single index.
    const size_t cases[][3] = {{0, 8, 32},    {1, 8, 32},  {7, 8, 4},
                               {1001, 8, 32}, {64, 1, 64}, {100, 200, 1}};
    for (const auto& c : cases) {
        // Atomic because pieces may run on several threads at once; a plain int could lose the
        // second count of an index worked on twice.
        std::vector<std::atomic<int>> seen(c[0]);
        run_in_pieces(c[0], c[1], c[2], [&](size_t from, size_t to) {
            EXPECT_LE(to - from, c[1]);
            for (size_t i = from; i < to; i++)
                seen[i]++;
        });
        // The counts are read with no further wait, so run_in_pieces must not return before its
        // last piece is done.
        for (size_t i = 0; i < c[0]; i++)
            ASSERT_EQ(seen[i].load(), 1) << "index " << i << " of " << c[0];
    }
}
