#pragma once

#include <wx/string.h>

class wxControlWithItems;

/**
    The General MIDI names: the 128 program names, the program groups
    ("sections") of eight, and the percussion keys 35 to 81, with helpers
    that fill any list control with string items (a wxListBox, a wxChoice).

    There is one catalog per process, reached through GetInstance(). Every
    name is passed through wxGetTranslation when it is stored or listed.

    Accessors check their index with a debug assertion; after a failed one
    they return an empty string or 0 and never read outside their tables.
*/
class wxMidiInstrumentCatalog
{
public:
    /// Number of program groups; each holds eight consecutive programs.
    static constexpr int NUM_SECTIONS = 16;

    /// The one catalog, created and filled on the first call.
    static wxMidiInstrumentCatalog* GetInstance();

    /// Name of General MIDI program `nInstr` (0-127).
    wxString GetInstrumentName(int nInstr);

    /// Name of section `nSect` (0-15), e.g. "Guitars" for 3.
    wxString GetSectionName(int nSect);

    /// How many programs section `nSect` holds (8 for every section).
    int GetNumInstrumentsInSection(int nSect);

    /// Program number of the `i`-th instrument of section `nSect`.
    int GetInstrFromSection(int nSect, int i);

    /// Always NUM_SECTIONS.
    int GetNumSections() { return NUM_SECTIONS; }

    /**
        Empties `pCtrl`, appends the 128 program names and selects program
        `nInstr`; a value outside 0-127 selects the first entry.
    */
    void FillInstrumentList(wxControlWithItems* pCtrl, int nInstr);

    /**
        Appends the 16 section names to `pCtrl`, keeping what it already
        holds, and selects the first section that contains program `nInstr`
        (section 0 for -1 or a program no section holds).
        @return the index of the selected section.
    */
    int FillSectionList(wxControlWithItems* pCtrl, int nInstr);

    /**
        Empties `pCtrl` and, for a section 0-15, appends the names of its
        programs, each prefixed with "<program> - " when `fWithNumbers` is
        true, and selects program `nInstr` (the first entry when the section
        does not hold it). Any other section leaves the control empty.
    */
    void FillSectionInstrumentList(wxControlWithItems* pCtrl, int nSect, int nInstr,
                                   bool fWithNumbers);

    /**
        Empties `pCtrl`, appends the 47 percussion names for keys 35 to 81
        and selects key `nKey`; a key outside 35-81 selects the first entry.
    */
    void FillPercussionList(wxControlWithItems* pCtrl, int nKey);

private:
    wxMidiInstrumentCatalog();
    wxMidiInstrumentCatalog(const wxMidiInstrumentCatalog&) = delete;
    wxMidiInstrumentCatalog& operator=(const wxMidiInstrumentCatalog&) = delete;

    void Initialize();

    static constexpr int NUM_INSTRUMENTS = 128;
    static constexpr int MAX_INSTR_IN_SECTION = 8;

    // Program names are the same for every catalog and are filled once per
    // process, by the first catalog constructed.
    static wxString ms_sInstrName[NUM_INSTRUMENTS];
    static bool ms_fInstrNamesFilled;

    static wxMidiInstrumentCatalog* ms_pInstance;

    int m_nSectInstr[NUM_SECTIONS][MAX_INSTR_IN_SECTION];
    int m_nNumInstrInSection[NUM_SECTIONS];
    wxString m_sSectName[NUM_SECTIONS];
};
