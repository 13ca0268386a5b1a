/*
 * Holds the General MIDI program, section and percussion names as static tables and serves them
 * translated, by index or by filling a list control. The first GetInstance call constructs the one
 * catalog, which copies the translated program names into a shared array, and then Initialize lays
 * out the sections. After that the accessors and fill methods only read these tables; percussion
 * names alone are looked up again at each fill. The fill methods choose the entry to select by its
 * text, not its position.
 */
#include "midi/wxMidiDatabase.h"

#include <wx/ctrlsub.h>
#include <wx/debug.h>
#include <wx/intl.h>

// A failed index check is reported through the toolkit's debug assertion
// with the condition as written at the call. The assertion handler may
// return (a release user, a test), so the accessor then leaves with `rc`
// instead of reading outside its tables. wxCHECK_MSG would do both, but it
// reports the condition text wrapped in an extra pair of quotes.
#define CATALOG_CHECK(cond, rc)                                                                    \
    wxSTATEMENT_MACRO_BEGIN if (!(cond))                                                           \
    {                                                                                              \
        wxASSERT(cond);                                                                            \
        return rc;                                                                                 \
    }                                                                                              \
    wxSTATEMENT_MACRO_END

namespace
{

// General MIDI Level 1 programs, in program order. "Clavinet" stands where
// the published list has "Clavi".
const char* const kInstrumentNames[] = {
    // Keyboards
    wxTRANSLATE("Acoustic Grand Piano"),
    wxTRANSLATE("Bright Acoustic Piano"),
    wxTRANSLATE("Electric Grand Piano"),
    wxTRANSLATE("Honky-tonk Piano"),
    wxTRANSLATE("Electric Piano 1"),
    wxTRANSLATE("Electric Piano 2"),
    wxTRANSLATE("Harpsichord"),
    wxTRANSLATE("Clavinet"),
    // Chromatic percussion
    wxTRANSLATE("Celesta"),
    wxTRANSLATE("Glockenspiel"),
    wxTRANSLATE("Music Box"),
    wxTRANSLATE("Vibraphone"),
    wxTRANSLATE("Marimba"),
    wxTRANSLATE("Xylophone"),
    wxTRANSLATE("Tubular Bells"),
    wxTRANSLATE("Dulcimer"),
    // Organs and harmonicas
    wxTRANSLATE("Drawbar Organ"),
    wxTRANSLATE("Percussive Organ"),
    wxTRANSLATE("Rock Organ"),
    wxTRANSLATE("Church Organ"),
    wxTRANSLATE("Reed Organ"),
    wxTRANSLATE("Accordion"),
    wxTRANSLATE("Harmonica"),
    wxTRANSLATE("Tango Accordion"),
    // Guitars
    wxTRANSLATE("Acoustic Guitar (nylon)"),
    wxTRANSLATE("Acoustic Guitar (steel)"),
    wxTRANSLATE("Electric Guitar (jazz)"),
    wxTRANSLATE("Electric Guitar (clean)"),
    wxTRANSLATE("Electric Guitar (muted)"),
    wxTRANSLATE("Overdriven Guitar"),
    wxTRANSLATE("Distortion Guitar"),
    wxTRANSLATE("Guitar harmonics"),
    // Basses
    wxTRANSLATE("Acoustic Bass"),
    wxTRANSLATE("Electric Bass (finger)"),
    wxTRANSLATE("Electric Bass (pick)"),
    wxTRANSLATE("Fretless Bass"),
    wxTRANSLATE("Slap Bass 1"),
    wxTRANSLATE("Slap Bass 2"),
    wxTRANSLATE("Synth Bass 1"),
    wxTRANSLATE("Synth Bass 2"),
    // Strings
    wxTRANSLATE("Violin"),
    wxTRANSLATE("Viola"),
    wxTRANSLATE("Cello"),
    wxTRANSLATE("Contrabass"),
    wxTRANSLATE("Tremolo Strings"),
    wxTRANSLATE("Pizzicato Strings"),
    wxTRANSLATE("Orchestral Harp"),
    wxTRANSLATE("Timpani"),
    // Ensembles
    wxTRANSLATE("String Ensemble 1"),
    wxTRANSLATE("String Ensemble 2"),
    wxTRANSLATE("SynthStrings 1"),
    wxTRANSLATE("SynthStrings 2"),
    wxTRANSLATE("Choir Aahs"),
    wxTRANSLATE("Voice Oohs"),
    wxTRANSLATE("Synth Voice"),
    wxTRANSLATE("Orchestra Hit"),
    // Brass
    wxTRANSLATE("Trumpet"),
    wxTRANSLATE("Trombone"),
    wxTRANSLATE("Tuba"),
    wxTRANSLATE("Muted Trumpet"),
    wxTRANSLATE("French Horn"),
    wxTRANSLATE("Brass Section"),
    wxTRANSLATE("SynthBrass 1"),
    wxTRANSLATE("SynthBrass 2"),
    // Reed
    wxTRANSLATE("Soprano Sax"),
    wxTRANSLATE("Alto Sax"),
    wxTRANSLATE("Tenor Sax"),
    wxTRANSLATE("Baritone Sax"),
    wxTRANSLATE("Oboe"),
    wxTRANSLATE("English Horn"),
    wxTRANSLATE("Bassoon"),
    wxTRANSLATE("Clarinet"),
    // Pipe
    wxTRANSLATE("Piccolo"),
    wxTRANSLATE("Flute"),
    wxTRANSLATE("Recorder"),
    wxTRANSLATE("Pan Flute"),
    wxTRANSLATE("Blown Bottle"),
    wxTRANSLATE("Shakuhachi"),
    wxTRANSLATE("Whistle"),
    wxTRANSLATE("Ocarina"),
    // Synth. lead
    wxTRANSLATE("Lead 1 (square)"),
    wxTRANSLATE("Lead 2 (sawtooth)"),
    wxTRANSLATE("Lead 3 (calliope)"),
    wxTRANSLATE("Lead 4 (chiff)"),
    wxTRANSLATE("Lead 5 (charang)"),
    wxTRANSLATE("Lead 6 (voice)"),
    wxTRANSLATE("Lead 7 (fifths)"),
    wxTRANSLATE("Lead 8 (bass + lead)"),
    // Synth. pad
    wxTRANSLATE("Pad 1 (new age)"),
    wxTRANSLATE("Pad 2 (warm)"),
    wxTRANSLATE("Pad 3 (polysynth)"),
    wxTRANSLATE("Pad 4 (choir)"),
    wxTRANSLATE("Pad 5 (bowed)"),
    wxTRANSLATE("Pad 6 (metallic)"),
    wxTRANSLATE("Pad 7 (halo)"),
    wxTRANSLATE("Pad 8 (sweep)"),
    // Synth. F/X
    wxTRANSLATE("FX 1 (rain)"),
    wxTRANSLATE("FX 2 (soundtrack)"),
    wxTRANSLATE("FX 3 (crystal)"),
    wxTRANSLATE("FX 4 (atmosphere)"),
    wxTRANSLATE("FX 5 (brightness)"),
    wxTRANSLATE("FX 6 (goblins)"),
    wxTRANSLATE("FX 7 (echoes)"),
    wxTRANSLATE("FX 8 (sci-fi)"),
    // Ethnic
    wxTRANSLATE("Sitar"),
    wxTRANSLATE("Banjo"),
    wxTRANSLATE("Shamisen"),
    wxTRANSLATE("Koto"),
    wxTRANSLATE("Kalimba"),
    wxTRANSLATE("Bag pipe"),
    wxTRANSLATE("Fiddle"),
    wxTRANSLATE("Shanai"),
    // Percussive
    wxTRANSLATE("Tinkle Bell"),
    wxTRANSLATE("Agogo"),
    wxTRANSLATE("Steel Drums"),
    wxTRANSLATE("Woodblock"),
    wxTRANSLATE("Taiko Drum"),
    wxTRANSLATE("Melodic Tom"),
    wxTRANSLATE("Synth Drum"),
    wxTRANSLATE("Reverse Cymbal"),
    // Sound F/X
    wxTRANSLATE("Guitar Fret Noise"),
    wxTRANSLATE("Breath Noise"),
    wxTRANSLATE("Seashore"),
    wxTRANSLATE("Bird Tweet"),
    wxTRANSLATE("Telephone Ring"),
    wxTRANSLATE("Helicopter"),
    wxTRANSLATE("Applause"),
    wxTRANSLATE("Gunshot"),
};
// The constructor reads NUM_INSTRUMENTS entries, so a shorter table would be read past its end. A
// comma lost between two names also shows here: adjacent string literals are joined and the count
// drops to 127.
static_assert(sizeof(kInstrumentNames) / sizeof(kInstrumentNames[0]) == 128,
              "one name for every General MIDI program");

// Indexed by section number, so the order has to follow the groups of eight in kInstrumentNames:
// entry 3, "Guitars", heads programs 24 to 31. wxTRANSLATE only marks a text for extraction;
// wxGetTranslation does the lookup later.
const char* const kSectionNames[] = {
    wxTRANSLATE("Keyboards"),
    wxTRANSLATE("Chromatic percussion"),
    wxTRANSLATE("Organs and harmonicas"),
    wxTRANSLATE("Guitars"),
    wxTRANSLATE("Basses"),
    wxTRANSLATE("Strings"),
    wxTRANSLATE("Ensembles"),
    wxTRANSLATE("Brass"),
    wxTRANSLATE("Reed"),
    wxTRANSLATE("Pipe"),
    wxTRANSLATE("Synth. lead"),
    wxTRANSLATE("Synth. pad"),
    wxTRANSLATE("Synth. F/X"),
    wxTRANSLATE("Ethnic"),
    wxTRANSLATE("Percussive"),
    wxTRANSLATE("Sound F/X"),
};
static_assert(sizeof(kSectionNames) / sizeof(kSectionNames[0]) == 16, "one name for every section");

// General MIDI percussion keys 35 to 81 (channel 10), key number first.
// Keys 41 and 42 carry an underscore after the number, as they always have
// in these lists.
const int kFirstPercussionKey = 35;
// An entry's index is its key minus kFirstPercussionKey, so key 38 is at index 3. The number in
// the text is typed in, not computed, so moving an entry means keeping both in step.
const char* const kPercussionNames[] = {
    wxTRANSLATE("35-Acoustic Bass Drum"),
    wxTRANSLATE("36-Bass Drum 1"),
    wxTRANSLATE("37-Side Stick"),
    wxTRANSLATE("38-Acoustic Snare"),
    wxTRANSLATE("39-Hand clap"),
    wxTRANSLATE("40-Electric Snare"),
    wxTRANSLATE("41_Low Floor Tom"),
    wxTRANSLATE("42_Closed High-Hat"),
    wxTRANSLATE("43-High Floor Tom"),
    wxTRANSLATE("44-Pedal High-Hat"),
    wxTRANSLATE("45-Low Tom"),
    wxTRANSLATE("46-Open High-Hat"),
    wxTRANSLATE("47-Low-Mid Tom"),
    wxTRANSLATE("48-High-Mid Tom"),
    wxTRANSLATE("49-Crash Cymbal 1"),
    wxTRANSLATE("50-High Tom"),
    wxTRANSLATE("51-Ride Cymbal 1"),
    wxTRANSLATE("52-Chinese Cymbal"),
    wxTRANSLATE("53-Ride Bell"),
    wxTRANSLATE("54-Tambourine"),
    wxTRANSLATE("55-Splash Cymbal"),
    wxTRANSLATE("56-Cowbell"),
    wxTRANSLATE("57-Crash Cymbal 2"),
    wxTRANSLATE("58-Vibraslap"),
    wxTRANSLATE("59-Ride Cymbal 2"),
    wxTRANSLATE("60-High Bongo"),
    wxTRANSLATE("61-Low Bongo"),
    wxTRANSLATE("62-Mute High Conga"),
    wxTRANSLATE("63-Open High Conga"),
    wxTRANSLATE("64-Low Conga"),
    wxTRANSLATE("65-High Timbale"),
    wxTRANSLATE("66-Low Timbale"),
    wxTRANSLATE("67-High Agogo"),
    wxTRANSLATE("68-Low Agogo"),
    wxTRANSLATE("69-Casaba"),
    wxTRANSLATE("70-Maracas"),
    wxTRANSLATE("71-Short Whistle"),
    wxTRANSLATE("72-Long Whistle"),
    wxTRANSLATE("73-Short Guiro"),
    wxTRANSLATE("74-Long Guiro"),
    wxTRANSLATE("75-Claves"),
    wxTRANSLATE("76-High Wood Block"),
    wxTRANSLATE("77-Low Wood Block"),
    wxTRANSLATE("78-Mute Cuica"),
    wxTRANSLATE("79-Open Cuica"),
    wxTRANSLATE("80-Mute Triangle"),
    wxTRANSLATE("81-Open Triangle"),
};
const int kNumPercussionNames = sizeof(kPercussionNames) / sizeof(kPercussionNames[0]);
static_assert(kNumPercussionNames == 47, "one name for every key from 35 to 81");

}  // namespace

wxString wxMidiInstrumentCatalog::ms_sInstrName[NUM_INSTRUMENTS];
bool wxMidiInstrumentCatalog::ms_fInstrNamesFilled = false;
wxMidiInstrumentCatalog* wxMidiInstrumentCatalog::ms_pInstance = nullptr;

// Returns the same object on every call. The class keeps the pointer, so a caller must not delete
// it: ms_pInstance would stay non-null and later calls would hand out the dead object.
wxMidiInstrumentCatalog* wxMidiInstrumentCatalog::GetInstance()
{
    if (!ms_pInstance)
    {
        ms_pInstance = new wxMidiInstrumentCatalog();
        // Has to run before the pointer is returned: the constructor leaves each section with a
        // count of 0 and an empty name.
        ms_pInstance->Initialize();
    }
    return ms_pInstance;
}

wxMidiInstrumentCatalog::wxMidiInstrumentCatalog() : m_nSectInstr(), m_nNumInstrInSection()
{
    // Program names keep the language in force when the first catalog is built; once the flag is
    // set, the lookups are skipped. wxGetTranslation gives back the original text when it finds no
    // translation.
    if (!ms_fInstrNamesFilled)
    {
        for (int i = 0; i < NUM_INSTRUMENTS; i++)
            ms_sInstrName[i] = wxGetTranslation(kInstrumentNames[i]);
        ms_fInstrNamesFilled = true;
    }
}

void wxMidiInstrumentCatalog::Initialize()
{
    // General MIDI groups its programs in families of eight consecutive
    // numbers; each section is one family.
    for (int nSect = 0; nSect < NUM_SECTIONS; nSect++)
    {
        // Section 3 gets 3 * 8 + 0 = 24 up to 3 * 8 + 7 = 31, and section 15 ends at 127.
        // FillSectionInstrumentList uses these numbers directly as indexes into ms_sInstrName, so
        // they must stay within 0 to 127.
        for (int i = 0; i < MAX_INSTR_IN_SECTION; i++)
            m_nSectInstr[nSect][i] = nSect * MAX_INSTR_IN_SECTION + i;
        // Code that reads a section stops at this count, not at MAX_INSTR_IN_SECTION, so a section
        // could hold fewer programs but never more than the eight slots of its row.
        m_nNumInstrInSection[nSect] = MAX_INSTR_IN_SECTION;
        m_sSectName[nSect] = wxGetTranslation(kSectionNames[nSect]);
    }
}

// The conditions below are reported word for word by a failed check, so
// their spelling is kept as it is.
// clang-format off
wxString wxMidiInstrumentCatalog::GetInstrumentName(int nInstr)
{
    CATALOG_CHECK(nInstr >=0 && nInstr < 128, wxString());
    return ms_sInstrName[nInstr];
}

wxString wxMidiInstrumentCatalog::GetSectionName(int nSect)
{
    CATALOG_CHECK(nSect >=0 && nSect < NUM_SECTIONS, wxString());
    return m_sSectName[nSect];
}

int wxMidiInstrumentCatalog::GetNumInstrumentsInSection(int nSect)
{
    CATALOG_CHECK(nSect >=0 && nSect < NUM_SECTIONS, 0);
    return m_nNumInstrInSection[nSect];
}

int wxMidiInstrumentCatalog::GetInstrFromSection(int nSect, int i)
{
    // The section must be checked on its own first: the second condition
    // reads the section's count.
    CATALOG_CHECK(nSect >=0 && nSect < NUM_SECTIONS, 0);
    // The 0 returned on failure is also the number of the first program, so callers need to keep i
    // below GetNumInstrumentsInSection rather than test the result.
    CATALOG_CHECK(i >=0 && i < m_nNumInstrInSection[nSect], 0);
    return m_nSectInstr[nSect][i];
}

// clang-format on

void wxMidiInstrumentCatalog::FillInstrumentList(wxControlWithItems* pCtrl, int nInstr)
{
    wxCHECK_RET(pCtrl, "no list control to fill");

    pCtrl->Clear();
    for (int i = 0; i < NUM_INSTRUMENTS; i++)
        pCtrl->Append(ms_sInstrName[i]);

    const int nSel = (nInstr >= 0 && nInstr < NUM_INSTRUMENTS) ? nInstr : 0;
    // Matching by text finds the entry even in a control that sorts its items, where "Violin" need
    // not stand at position 40.
    pCtrl->SetStringSelection(ms_sInstrName[nSel]);
}

// One pass appends the section names and looks for the section holding nInstr on the way. Nothing
// is cleared here, so a caller that fills the same control again must empty it first or the names
// appear twice.
int wxMidiInstrumentCatalog::FillSectionList(wxControlWithItems* pCtrl, int nInstr)
{
    wxCHECK_MSG(pCtrl, 0, "no list control to fill");

    int nSel = -1;
    for (int nSect = 0; nSect < NUM_SECTIONS; nSect++)
    {
        pCtrl->Append(m_sSectName[nSect]);
        // Testing nSel here ends the search after the first match while the outer loop goes on
        // appending names. For nInstr 26, section 3 matches at i = 2, nSel becomes 3, and this
        // loop does nothing for sections 4 to 15.
        for (int i = 0; nSel < 0 && i < m_nNumInstrInSection[nSect]; i++)
        {
            if (m_nSectInstr[nSect][i] == nInstr)
                nSel = nSect;
        }
    }
    // Still negative when no section holds nInstr, as for -1 or 128; it must become a valid index
    // before m_sSectName is read with it.
    if (nSel < 0)
        nSel = 0;

    // Select the section by its own name: the control may already hold
    // entries of its caller's before the ones appended here.
    pCtrl->SetStringSelection(m_sSectName[nSel]);
    // This is a section number, fit to pass to FillSectionInstrumentList, not a position in the
    // control: after one earlier entry in an unsorted control, section 3 stands at position 4.
    return nSel;
}

void wxMidiInstrumentCatalog::FillSectionInstrumentList(wxControlWithItems* pCtrl, int nSect,
                                                        int nInstr, bool fWithNumbers)
{
    wxCHECK_RET(pCtrl, "no list control to fill");

    pCtrl->Clear();
    // Tested after Clear, so an unknown section leaves none of the previous section's entries
    // behind. Unlike the accessors, this raises no assertion.
    if (nSect < 0 || nSect >= NUM_SECTIONS)
        return;

    wxString sSelected;
    for (int i = 0; i < m_nNumInstrInSection[nSect]; i++)
    {
        const int nProgram = m_nSectInstr[nSect][i];
        wxString sEntry;
        // The number is the zero-based program number, so program 26 reads "26 - Electric Guitar
        // (jazz)" when untranslated.
        if (fWithNumbers)
            sEntry = wxString::Format("%d - ", nProgram);
        sEntry += ms_sInstrName[nProgram];
        pCtrl->Append(sEntry);
        // The first entry serves as the default and a later match replaces it. In section 3 with
        // nInstr 26, i = 0 stores program 24 and i = 2 overwrites it with 26; with nInstr 40,
        // program 24 stays.
        if (i == 0 || nProgram == nInstr)
            sSelected = sEntry;
    }
    // The full entry text is needed, number included, because the control compares whole strings;
    // the bare program name would match nothing when fWithNumbers is true.
    pCtrl->SetStringSelection(sSelected);
}

void wxMidiInstrumentCatalog::FillPercussionList(wxControlWithItems* pCtrl, int nKey)
{
    wxCHECK_RET(pCtrl, "no list control to fill");

    pCtrl->Clear();
    for (int i = 0; i < kNumPercussionNames; i++)
        pCtrl->Append(wxGetTranslation(kPercussionNames[i]));

    // Keys 35 to 81 map to indexes 0 to 46, as the upper bound 35 + 47 = 82 is exclusive. Key 38
    // gives 3, while 34 and 82 both give 0.
    const int nSel =
        (nKey >= kFirstPercussionKey && nKey < kFirstPercussionKey + kNumPercussionNames)
            ? nKey - kFirstPercussionKey
            : 0;
    pCtrl->SetStringSelection(wxGetTranslation(kPercussionNames[nSel]));
}
