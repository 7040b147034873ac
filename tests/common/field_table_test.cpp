/*
 * Checks that a choice field filled from a saved project always ends on an item its combo box has.
 * Each case builds a fresh form, loads one JSON section into it and compares the index twice: as
 * the combo shows it and as fill() writes it to a job.
 */
#include "common/field_table.h"

#include <QComboBox>
#include <QFormLayout>
#include <QJsonObject>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct Job {
    // This initial value doubles as the row's default: a missing or mistyped key is expected to
    // load index 1.
    int side = 1;
    double kerf = 1.5;
};

using Row = FieldRow<Job>;

FieldTable<Job> makeTable()
{
    return FieldTable<Job>({
        Row::choice("side", "Side", {"Outside", "Inside", "On line"}, &Job::side),
        Row::plain("kerf", "Kerf", 0.0, 10.0, 0.1, 2, &Job::kerf),
    });
}

}  // namespace

TEST(FieldTableTest, ChoiceLoadedFromAProjectAlwaysShowsAnItem)
{
    struct Case {
        const char* name;
        QJsonObject section;
        int index;  // what the combo shows and the job gets
    };
    const Case cases[] = {
        {"an index in range loads as saved", {{"side", 2}}, 2},
        {"an index past the last item shows the last", {{"side", 7}}, 2},
        {"a negative index shows the first", {{"side", -3}}, 0},
        {"a missing key loads the default", {}, 1},
        {"a key of the wrong type loads the default", {{"side", "inside"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        auto* form = new QFormLayout(&owner);
        FieldTable<Job> table = makeTable();
        table.build(form, &owner);
        table.load(c.section);
        auto* combo = table.field<QComboBox>("side");
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->currentIndex(), c.index);
        EXPECT_FALSE(combo->currentText().isEmpty());
        Job job;
        // -99 is no valid index and no expected result, so the check below passes only if fill()
        // really wrote the field.
        job.side = -99;
        table.fill(job);
        EXPECT_EQ(job.side, c.index);
    }
}
