/*
 * Checks that SeqBuffer<View> hands a reader either a whole published View or nothing. viewOf
 * stamps one number into every field and consistent checks that stamp, so any copy mixing two
 * publications is caught. The first test races a writer thread against a reading loop. The second
 * opens a write with beginWrite, fills it with store and closes it with endWrite, showing that
 * read fails and leaves the caller's copy alone while a write is open.
 */
#include "engine/SeqBuffer.h"
#include "engine/View.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Every field of a published view carries the same generation number, so any mix of two
// publications shows up as a mismatch.
sj::View viewOf (int g)
{
    sj::View v;
    for (auto& e : v.events)
    {
        e.beat = (float) g;
        e.shift = (float) g;
        e.kind = (uint16_t) g;
        e.level = (float) g;
    }
    // consistent takes eventWrite as the reference number, so this stamp must match all the
    // others.
    v.eventWrite = g;
    v.beat = v.levelIn = v.levelOut = v.frostMix = (float) g;
    v.frostState = g;
    for (auto& s : v.stage)
        s = (float) g;
    // Even numbers clear both flags and odd numbers set them, so the booleans also reveal mixing.
    v.playing = v.slingaActive = (g & 1) != 0;
    return v;
}

bool consistent (const sj::View& v)
{
    const int g = v.eventWrite;
    for (auto& e : v.events)
        if (e.beat != (float) g || e.shift != (float) g || e.kind != (uint16_t) g || e.level != (float) g)
            return false;
    for (auto s : v.stage)
        if (s != (float) g)
            return false;
    return v.beat == (float) g && v.levelOut == (float) g && v.frostState == g && v.playing == ((g & 1) != 0)
           && v.slingaActive == v.playing;
}

TEST (SeqBuffer, NeverDeliversATornViewUnderAConcurrentWriter)
{
    sj::SeqBuffer<sj::View> buffer;
    buffer.publish (viewOf (0));
    std::atomic<bool> stop { false };

    std::thread writer ([&] {
        // g wraps at 0x7FFF, so it fits the uint16_t kind and converts exactly to float.
        for (int g = 1; ! stop.load(); g = (g + 1) & 0x7FFF)
        {
            buffer.publish (viewOf (g));
            if ((g & 7) == 0)
                std::this_thread::yield(); // as between audio blocks: readers get their turn
        }
    });

    int delivered = 0, torn = 0;
    // The attempt cap bounds the test's running time even if few reads succeed.
    for (int i = 0; i < 2000000 && delivered < 100000; ++i)
    {
        sj::View v;
        if (buffer.read (v))
        {
            ++delivered;
            torn += consistent (v) ? 0 : 1;
        }
    }
    stop = true;
    writer.join();

    EXPECT_EQ (torn, 0);
    EXPECT_GT (delivered, 0);
}

TEST (SeqBuffer, ReturnsFalseWhenEveryAttemptMeetsAWriteInProgress)
{
    sj::SeqBuffer<sj::View> buffer;
    buffer.publish (viewOf (3));
    // The write is left open, so the read below sees a write in progress on every attempt.
    buffer.beginWrite();
    sj::View v = viewOf (9);
    EXPECT_FALSE (buffer.read (v));
    EXPECT_EQ (v.eventWrite, 9) << "the caller's copy must stay untouched";
    // store fills the open write and endWrite publishes it; the next read must see generation 4
    // whole.
    buffer.store (viewOf (4));
    buffer.endWrite();
    ASSERT_TRUE (buffer.read (v));
    EXPECT_TRUE (consistent (v));
    EXPECT_EQ (v.eventWrite, 4);
}
} // namespace
