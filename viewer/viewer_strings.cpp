/*
 * Maps string numbers to fixed texts by a linear search of a constant table, and splits texts into
 * newline-separated fields. load_string returns the whole text, and command_prompt, command_tip
 * and document_string each pick one field of it. A command's prompt is the part before the first
 * newline and its tool tip the part after. An unknown id and a missing field both come back as an
 * empty string, so callers never see an error.
 */
#include "viewer_strings.h"

#include <QStringList>

#include "commands.h"

namespace viewer {
namespace {

// One table row; text points at a string literal with static storage, so nothing is copied or
// freed.
struct StringEntry {
  int id;
  const char* text;
};

// Searched front to back, so if an id appeared twice the first row would win. The recent-file rows
// have no newline, so their tool tip field is empty.
const StringEntry kStrings[] = {
    // The program's own strings.
    {kIdrMainFrame, "Orvane DEMO"},
    {kIdsApplicationTitle, "Orvane DEMO"},
    {kIdrDocument, "\nOrvaneDEMO\nOrvaneDEMO\n\n\nOrvaneDEMO.Document\nOrvaneDEMO Document"},
    {kCmdDecreaseColorDepth, "Decrease Color Depth\nDecrease Color Depth"},
    {kCmdUpSideDownCorrection, "Page\nUp side down correction"},
    {kCmdZoomFitPage, "Show the whole page in the window\nFit Page"},
    {kCmdZoomFitWidth, "Show the page's whole width in the window\nFit Width"},
    {kCmdZoomActualSize, "Show one screen pixel per image pixel\n100 %"},
    {kCmdZoomIn, "Show the page larger\nZoom In"},
    {kCmdZoomOut, "Show the page smaller\nZoom Out"},
    {kCmdPagePrevious, "Show the file's previous page\nPrevious Page"},
    {kCmdPageNext, "Show the file's next page\nNext Page"},
    {kCmdWindowMore, "Choose a window from the list of every open window\nMore Windows"},
    {kCmdFindOrientation,
     "Find the page's orientation from the cues of every script; turn it when upside down\n"
     "Find orientation (all scripts)"},
    // Standard prompts and tool tips of the commands in use.
    {kIdsIdleMessage, "Ready"},
    {kCmdNew, "Create a new document\nNew"},
    {kCmdOpen, "Open an existing document\nOpen"},
    {kCmdClose, "Close the active document\nClose"},
    {kCmdSave, "Save the active document\nSave"},
    {kCmdSaveAs, "Save the active document with a new name\nSave As"},
    {kCmdPrintSetup, "Change the printer and printing options\nPrint Setup"},
    {kCmdPrint, "Print the active document\nPrint"},
    {kCmdPrintDirect, "Print the active document using current options\nQuick Print"},
    {kCmdPrintPreview, "Display full pages\nPrint Preview"},
    {kCmdAbout, "Display program information, version number and copyright\nAbout"},
    {kCmdExit, "Quit the application; prompts to save documents\nExit"},
    {kCmdRecentFileFirst + 0, "Open this document"},
    {kCmdRecentFileFirst + 1, "Open this document"},
    {kCmdRecentFileFirst + 2, "Open this document"},
    {kCmdRecentFileFirst + 3, "Open this document"},
    {kCmdNextPane, "Switch to the next window pane\nNext Pane"},
    {kCmdPreviousPane, "Switch back to the previous window pane\nPrevious Pane"},
    {kCmdWindowNew, "Open another window for the active document\nNew Window"},
    {kCmdWindowArrange, "Arrange icons at the bottom of the window\nArrange Icons"},
    {kCmdWindowCascade, "Arrange windows so they overlap\nCascade Windows"},
    {kCmdWindowTile, "Arrange windows as non-overlapping tiles\nTile Windows"},
    {kCmdCopy, "Copy the selection and put it on the Clipboard\nCopy"},
    {kCmdCut, "Cut the selection and put it on the Clipboard\nCut"},
    {kCmdPaste, "Insert Clipboard contents\nPaste"},
    {kCmdUndo, "Undo the last action\nUndo"},
    {kCmdViewToolbar, "Show or hide the toolbar\nToggle ToolBar"},
    {kCmdViewStatusBar, "Show or hide the status bar\nToggle StatusBar"},
    // Status bar indicators 59136 to 59141.
    {59136, "EXT"},
    {kIdIndicatorCaps, "CAP"},
    {kIdIndicatorNum, "NUM"},
    {kIdIndicatorScroll, "SCRL"},
    {59140, "OVR"},
    {59141, "REC"},
};

// Splitting keeps empty fields, so "\nA\nB\n\n\nC" gives "", "A", "B", "", "", "C": index 1 is "A"
// and index 0 is empty. An index at or past the field count gives an empty string.
QString field(const QString& text, int index) {
  const QStringList parts = text.split(QLatin1Char('\n'));
  return index < parts.size() ? parts[index] : QString();
}

}  // namespace

// Linear scan of the whole table on every call; the bytes are read as Latin-1.
QString load_string(int id) {
  for (const StringEntry& entry : kStrings) {
    if (entry.id == id) return QString::fromLatin1(entry.text);
  }
  return QString();
}

// A text with no newline is all prompt: the recent-file rows give "Open this document".
QString command_prompt(int id) { return field(load_string(id), 0); }

// Empty for any text with no newline, such as the status bar indicators.
QString command_tip(int id) { return field(load_string(id), 1); }

// Field 0 of the document string is empty, because the string begins with a newline.
QString document_string(int index) { return field(load_string(kIdrDocument), index); }

}  // namespace viewer
