// The queue of the window's changes for a CLAP host: nothing lost or reordered, and no
// gesture left open, however long the host waits to take them.

#include "plugin/clap/ClapOutgoingChanges.h"

#include <gtest/gtest.h>

#include <vector>

using vellotrax::clap::OutgoingChanges;
using Type = OutgoingChanges::Type;

namespace
{
std::vector<OutgoingChanges::Change> drained (OutgoingChanges& changes)
{
    std::vector<OutgoingChanges::Change> all;
    changes.drain ([&] (const OutgoingChanges::Change& c) { all.push_back (c); });
    return all;
}

/** A drag of one knob through `steps` values, begin to end. */
void drag (OutgoingChanges& changes, int parameter, int steps)
{
    changes.push ({ Type::begin, parameter, 0.0 });
    for (int i = 1; i <= steps; ++i)
        changes.push ({ Type::value, parameter, (double) i });
    changes.push ({ Type::end, parameter, 0.0 });
}
} // namespace

TEST (ClapOutgoingChanges, WhatFitsComesInOrderAndOnlyOnce)
{
    OutgoingChanges changes (4);
    drag (changes, 2, 3);
    const auto all = drained (changes);
    ASSERT_EQ (all.size(), 5u);
    EXPECT_EQ (all.front().type, Type::begin);
    EXPECT_EQ (all[3].value, 3.0);
    EXPECT_EQ (all.back().type, Type::end);
    EXPECT_TRUE (drained (changes).empty());
}

TEST (ClapOutgoingChanges, AFullQueueKeepsEveryGesturesEndAndTheLatestValues)
{
    OutgoingChanges changes (4);
    drag (changes, 0, 2 * OutgoingChanges::queueSize); // far more than the queue holds
    drag (changes, 3, 10);
    changes.push ({ Type::value, 1, -5.0 });

    const auto all = drained (changes);
    const auto last = [&] (int parameter)
    {
        std::vector<OutgoingChanges::Change> of;
        for (const auto& c : all)
            if (c.parameter == parameter)
                of.push_back (c);
        return of;
    };
    const auto first = last (0), fourth = last (3), second = last (1);
    ASSERT_FALSE (first.empty());
    EXPECT_EQ (first.front().type, Type::begin);
    EXPECT_EQ (first.back().type, Type::end);
    EXPECT_EQ (first[first.size() - 2].value, 2.0 * OutgoingChanges::queueSize) << "the last value before the end";
    ASSERT_EQ (fourth.size(), 3u) << "a gesture after the queue filled: begin, latest value, end";
    EXPECT_EQ (fourth[0].type, Type::begin);
    EXPECT_EQ (fourth[1].value, 10.0);
    EXPECT_EQ (fourth[2].type, Type::end);
    ASSERT_EQ (second.size(), 1u);
    EXPECT_EQ (second[0].value, -5.0);

    // Once taken, the queue is in order again.
    drag (changes, 2, 1);
    EXPECT_EQ (drained (changes).size(), 3u);
}
