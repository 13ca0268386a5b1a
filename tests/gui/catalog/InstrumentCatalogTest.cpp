// The General MIDI instrument catalogue: its name tables, its index checks
// (through the throwing assertion handler of the GUI test main) and the list
// fillers on real wxListBox and wxChoice controls.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listbox.h>

#include "GuiTest.h"
#include "WaitFor.h"
#include "midi/wxMidiDatabase.h"

namespace
{

using testsupport::AssertionFailure;

wxMidiInstrumentCatalog& Catalog()
{
    return *wxMidiInstrumentCatalog::GetInstance();
}

// The published General MIDI Level 1 list from tests/data, indexed by
// zero-based program number. Lines are "<program 1-128><TAB><name>".
std::vector<std::string> ReadPublishedProgramNames()
{
    std::vector<std::string> names;
    std::ifstream in(testsupport::SourceDir() + "/tests/data/gm-program-names.txt");
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        int number = 0;
        std::string name;
        fields >> number;
        fields.ignore(1);
        std::getline(fields, name);
        if (number != static_cast<int>(names.size()) + 1)
            return {};  // out of order or malformed: the caller's size check fails
        names.push_back(name);
    }
    return names;
}

TEST(InstrumentCatalog, ProgramNamesAreTheGeneralMidiListWithClavinetForClavi)
{
    std::vector<std::string> expected = ReadPublishedProgramNames();
    ASSERT_EQ(expected.size(), 128u) << "cannot read tests/data/gm-program-names.txt";
    ASSERT_EQ(expected[7], "Clavi");
    expected[7] = "Clavinet";  // the one place the catalogue departs from the list

    for (int program = 0; program < 128; ++program)
        EXPECT_EQ(Catalog().GetInstrumentName(program).ToStdString(), expected[program])
            << "program " << program;
}

TEST(InstrumentCatalog, GetInstanceReturnsTheSameCatalogEveryTime)
{
    EXPECT_EQ(wxMidiInstrumentCatalog::GetInstance(), wxMidiInstrumentCatalog::GetInstance());
}

TEST(InstrumentCatalog, SectionsAreTheSixteenFamiliesOfEightProgramsInOrder)
{
    const char* const names[] = {
        "Keyboards",
        "Chromatic percussion",
        "Organs and harmonicas",
        "Guitars",
        "Basses",
        "Strings",
        "Ensembles",
        "Brass",
        "Reed",
        "Pipe",
        "Synth. lead",
        "Synth. pad",
        "Synth. F/X",
        "Ethnic",
        "Percussive",
        "Sound F/X",
    };
    wxMidiInstrumentCatalog& catalog = Catalog();
    ASSERT_EQ(catalog.GetNumSections(), 16);

    for (int section = 0; section < 16; ++section)
    {
        SCOPED_TRACE("section " + std::to_string(section));
        EXPECT_EQ(catalog.GetSectionName(section).ToStdString(), names[section]);
        ASSERT_EQ(catalog.GetNumInstrumentsInSection(section), 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(catalog.GetInstrFromSection(section, i), section * 8 + i) << "entry " << i;
    }
    EXPECT_EQ(catalog.GetInstrFromSection(3, 0), 24);
    EXPECT_EQ(catalog.GetSectionName(3), "Guitars");
}

// --- index checks -------------------------------------------------------

struct OutOfRangeCase
{
    const char* call;
    std::function<void()> run;
    const char* function;   // reported with the failed assertion
    const char* condition;  // the condition text the assertion reports
};

const char* const kInstrCond = "nInstr >=0 && nInstr < 128";
const char* const kSectCond = "nSect >=0 && nSect < NUM_SECTIONS";
const char* const kEntryCond = "i >=0 && i < m_nNumInstrInSection[nSect]";

std::vector<OutOfRangeCase> OutOfRangeCases()
{
    wxMidiInstrumentCatalog* c = wxMidiInstrumentCatalog::GetInstance();
    return {
        {"GetInstrumentName(-1)", [c] { c->GetInstrumentName(-1); }, "GetInstrumentName",
         kInstrCond},
        {"GetInstrumentName(128)", [c] { c->GetInstrumentName(128); }, "GetInstrumentName",
         kInstrCond},
        {"GetSectionName(16)", [c] { c->GetSectionName(16); }, "GetSectionName", kSectCond},
        {"GetNumInstrumentsInSection(-1)", [c] { c->GetNumInstrumentsInSection(-1); },
         "GetNumInstrumentsInSection", kSectCond},
        // A bad section is reported on its own, before its count is looked at.
        {"GetInstrFromSection(16, 0)", [c] { c->GetInstrFromSection(16, 0); },
         "GetInstrFromSection", kSectCond},
        {"GetInstrFromSection(0, 8)", [c] { c->GetInstrFromSection(0, 8); }, "GetInstrFromSection",
         kEntryCond},
        {"GetInstrFromSection(15, -1)", [c] { c->GetInstrFromSection(15, -1); },
         "GetInstrFromSection", kEntryCond},
    };
}

TEST(InstrumentCatalogChecks, IndexOutsideItsTableFailsAnAssertionNamingTheCondition)
{
    for (const OutOfRangeCase& c : OutOfRangeCases())
    {
        SCOPED_TRACE(c.call);
        try
        {
            c.run();
            ADD_FAILURE() << "no assertion failed";
        }
        catch (const AssertionFailure& failure)
        {
            EXPECT_EQ(failure.condition(), c.condition);
            const std::string where = failure.what();
            EXPECT_NE(where.find("wxMidiDatabase.cpp"), std::string::npos) << where;
            EXPECT_NE(where.find(c.function), std::string::npos) << where;
        }
    }
}

// Swaps the throwing assertion handler for one that only counts and
// returns, as a build without a debugger would carry on after a failed
// assertion; puts the throwing one back afterwards.
class CountingAssertHandler
{
public:
    CountingAssertHandler() : m_previous(wxSetAssertHandler(&Count)) { s_count = 0; }
    ~CountingAssertHandler() { wxSetAssertHandler(m_previous); }
    CountingAssertHandler(const CountingAssertHandler&) = delete;
    CountingAssertHandler& operator=(const CountingAssertHandler&) = delete;

    int count() const { return s_count; }

private:
    static void Count(const wxString&, int, const wxString&, const wxString&, const wxString&)
    {
        ++s_count;
    }
    static int s_count;
    wxAssertHandler_t m_previous;
};
int CountingAssertHandler::s_count = 0;

TEST(InstrumentCatalogChecks, AfterAFailedAssertionAccessorsReturnEmptyOrZero)
{
    // Far-out indices: reading the tables there would not pass unnoticed.
    struct NameCase
    {
        const char* call;
        std::function<wxString()> run;
    };
    struct NumberCase
    {
        const char* call;
        std::function<int()> run;
    };
    wxMidiInstrumentCatalog* c = wxMidiInstrumentCatalog::GetInstance();
    const NameCase nameCases[] = {
        {"GetInstrumentName(INT_MIN)", [c] { return c->GetInstrumentName(INT_MIN); }},
        {"GetInstrumentName(1 << 30)", [c] { return c->GetInstrumentName(1 << 30); }},
        {"GetSectionName(-1)", [c] { return c->GetSectionName(-1); }},
        {"GetSectionName(INT_MAX)", [c] { return c->GetSectionName(INT_MAX); }},
    };
    const NumberCase numberCases[] = {
        {"GetNumInstrumentsInSection(1 << 30)",
         [c] { return c->GetNumInstrumentsInSection(1 << 30); }},
        // the section's count must not be read for a section that does not exist
        {"GetInstrFromSection(1 << 30, 0)", [c] { return c->GetInstrFromSection(1 << 30, 0); }},
        {"GetInstrFromSection(INT_MIN, 0)", [c] { return c->GetInstrFromSection(INT_MIN, 0); }},
        {"GetInstrFromSection(2, 1 << 30)", [c] { return c->GetInstrFromSection(2, 1 << 30); }},
        {"GetInstrFromSection(2, 8)", [c] { return c->GetInstrFromSection(2, 8); }},
    };

    for (const NameCase& nc : nameCases)
    {
        SCOPED_TRACE(nc.call);
        CountingAssertHandler asserts;
        EXPECT_EQ(nc.run(), wxString());
        EXPECT_EQ(asserts.count(), 1);
    }
    for (const NumberCase& nc : numberCases)
    {
        SCOPED_TRACE(nc.call);
        CountingAssertHandler asserts;
        EXPECT_EQ(nc.run(), 0);
        EXPECT_EQ(asserts.count(), 1);
    }
}

// --- list controls -------------------------------------------------------

enum class ControlKind
{
    ListBox,
    Choice
};

std::string KindName(const testing::TestParamInfo<ControlKind>& info)
{
    return info.param == ControlKind::ListBox ? "wxListBox" : "wxChoice";
}

// One list control of the kind under test in a hidden frame, holding one
// entry of its own before each fill, so that a fill that should empty the
// control shows whether it did.
class CatalogListFill : public testing::TestWithParam<ControlKind>
{
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "catalog lists");
        if (GetParam() == ControlKind::ListBox)
            m_ctrl = new wxListBox(m_frame, wxID_ANY);
        else
            m_ctrl = new wxChoice(m_frame, wxID_ANY);
    }

    void TearDown() override
    {
        m_frame->Destroy();
        testsupport::PumpEvents();
    }

    wxControlWithItems* Fresh()
    {
        m_ctrl->Clear();
        m_ctrl->Append(kStale);
        return m_ctrl;
    }

    std::vector<std::string> Items() const
    {
        std::vector<std::string> items;
        for (unsigned int i = 0; i < m_ctrl->GetCount(); ++i)
            items.push_back(m_ctrl->GetString(i).ToStdString());
        return items;
    }

    std::string Selected() const { return m_ctrl->GetStringSelection().ToStdString(); }

    static constexpr const char* kStale = "entry left from before";
    wxFrame* m_frame = nullptr;
    wxControlWithItems* m_ctrl = nullptr;
};

TEST_P(CatalogListFill, InstrumentListHoldsAllProgramsAndSelectsTheGivenOne)
{
    const struct
    {
        int program;
        int selected;
    } cases[] = {
        {0, 0},
        {40, 40},    // "Violin"
        {127, 127},  // the last program
        {128, 0},    // above the programs: first entry
        {INT_MAX, 0},
        {-1, 0},  // below the programs: first entry too, never a read before the table
        {INT_MIN, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("program " + std::to_string(c.program));
        Catalog().FillInstrumentList(Fresh(), c.program);
        const std::vector<std::string> items = Items();
        ASSERT_EQ(items.size(), 128u);
        EXPECT_EQ(items.front(), "Acoustic Grand Piano");
        EXPECT_EQ(items.back(), "Gunshot");
        EXPECT_EQ(m_ctrl->GetSelection(), c.selected);
        EXPECT_EQ(Selected(), Catalog().GetInstrumentName(c.selected));
    }
    Catalog().FillInstrumentList(Fresh(), 40);
    EXPECT_EQ(Selected(), "Violin");
}

TEST_P(CatalogListFill, SectionListSelectsAndReturnsTheSectionHoldingTheProgram)
{
    const struct
    {
        int program;
        int section;
        const char* name;
    } cases[] = {
        {47, 5, "Strings"},                             // Timpani, the last of the strings
        {-1, 0, "Keyboards"},                           // no program
        {0, 0, "Keyboards"},    {24, 3, "Guitars"},     // first program of a section
        {127, 15, "Sound F/X"}, {128, 0, "Keyboards"},  // a program no section holds
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("program " + std::to_string(c.program));
        m_ctrl->Clear();
        EXPECT_EQ(Catalog().FillSectionList(m_ctrl, c.program), c.section);
        const std::vector<std::string> items = Items();
        ASSERT_EQ(items.size(), 16u);
        EXPECT_EQ(items[3], "Guitars");
        EXPECT_EQ(m_ctrl->GetSelection(), c.section);
        EXPECT_EQ(Selected(), c.name);
    }
}

TEST_P(CatalogListFill, SectionListKeepsEarlierEntriesAndSelectsTheSectionItself)
{
    EXPECT_EQ(Catalog().FillSectionList(Fresh(), 47), 5);

    const std::vector<std::string> items = Items();
    ASSERT_EQ(items.size(), 17u);
    EXPECT_EQ(items[0], kStale);
    EXPECT_EQ(items[1], "Keyboards");
    // Counted from the control's first entry, position 5 would be "Basses".
    EXPECT_EQ(Selected(), "Strings");
    EXPECT_EQ(m_ctrl->GetSelection(), 6);
}

TEST_P(CatalogListFill, SectionInstrumentListHoldsTheSectionsProgramsOnly)
{
    const struct
    {
        int section;
        int program;
        bool withNumbers;
        size_t count;
        const char* first;
        const char* selected;
    } cases[] = {
        {0, 0, true, 8, "0 - Acoustic Grand Piano", "0 - Acoustic Grand Piano"},
        {3, 26, false, 8, "Acoustic Guitar (nylon)", "Electric Guitar (jazz)"},
        {3, 26, true, 8, "24 - Acoustic Guitar (nylon)", "26 - Electric Guitar (jazz)"},
        {15, 127, true, 8, "120 - Guitar Fret Noise", "127 - Gunshot"},
        {3, 5, true, 8, "24 - Acoustic Guitar (nylon)",
         "24 - Acoustic Guitar (nylon)"},  // program of another section: first entry
        {3, -1, false, 8, "Acoustic Guitar (nylon)", "Acoustic Guitar (nylon)"},
        {16, 0, true, 0, nullptr, ""},  // no such section: the control is left empty
        {-1, 0, true, 0, nullptr, ""},
        {INT_MIN, 0, false, 0, nullptr, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("section " + std::to_string(c.section) + ", program " +
                     std::to_string(c.program));
        Catalog().FillSectionInstrumentList(Fresh(), c.section, c.program, c.withNumbers);
        const std::vector<std::string> items = Items();
        ASSERT_EQ(items.size(), c.count);
        if (c.first)
        {
            EXPECT_EQ(items.front(), c.first);
        }
        EXPECT_EQ(Selected(), c.selected);
    }
}

TEST_P(CatalogListFill, PercussionListHoldsKeys35To81AndSelectsTheKey)
{
    const struct
    {
        int key;
        const char* selected;
    } cases[] = {
        {35, "35-Acoustic Bass Drum"},
        {34, "35-Acoustic Bass Drum"},  // below the keys: first entry
        {82, "35-Acoustic Bass Drum"},  // above the keys: first entry
        {INT_MIN, "35-Acoustic Bass Drum"},
        {41, "41_Low Floor Tom"},
        {42, "42_Closed High-Hat"},
        {81, "81-Open Triangle"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("key " + std::to_string(c.key));
        Catalog().FillPercussionList(Fresh(), c.key);
        EXPECT_EQ(Items().size(), 47u);
        EXPECT_EQ(Selected(), c.selected);
    }

    // Every entry starts with its own key number, so none is missing or out
    // of order; only 41 and 42 are followed by an underscore.
    const std::vector<std::string> items = Items();
    for (size_t i = 0; i < items.size(); ++i)
    {
        const int key = 35 + static_cast<int>(i);
        const std::string number = std::to_string(key);
        const char separator = (key == 41 || key == 42) ? '_' : '-';
        EXPECT_EQ(items[i].substr(0, 3), number + separator) << "entry " << i << ": " << items[i];
    }
}

INSTANTIATE_TEST_SUITE_P(OnEachControl, CatalogListFill,
                         testing::Values(ControlKind::ListBox, ControlKind::Choice), KindName);

}  // namespace
