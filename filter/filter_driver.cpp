#include "filter/filter_driver.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "filter/arguments.h"
#include "filter/line_capture.h"
#include "system/write_text.h"

namespace scrivlet {

namespace {

constexpr int InputChannel = 1;
constexpr int OutputChannel = 2;
constexpr std::uint8_t Success = 0;
constexpr std::uint8_t Failure = 1;

void ShowUsage(ConsoleServices& console) {
  console.ClearScreen();
  console.ConsoleWrite(TextString(), true);
  console.ConsoleWrite(TextString("This utility filters Ansi escape codes from "), false);
  console.ConsoleWrite(TextString("\""), false);
  console.ConsoleWrite(TextString("captured"), false);
  console.ConsoleWrite(TextString("\""), false);
  console.ConsoleWrite(TextString(" text files. "), true);
  console.ConsoleWrite(TextString(), true);
  console.ConsoleWrite(TextString("Input and output filenames must be specified."), true);
  console.ConsoleWrite(
      TextString("Scrivlet also requires that Ansi.sys or an equivalent is installed."), true);
  console.ConsoleWrite(TextString(), true);
  console.ConsoleWrite(TextString("Usage:  Scrivlet InputFile OutputFile"), true);
  console.ConsoleWrite(TextString(), true);
}

// "scrivlet: NAME: REASON" on standard error, as one write, the name shown
// as the host shows names (quoted when it holds anything a terminal would
// act on). The line ends in LF alone: standard error is the host's, not the
// DOS console.
void Complain(DosServices& dos, const TextString& name, const TextString& reason) {
  TextString line("scrivlet: ");
  line.Append(dos.ShowName(name).Bytes());
  line.Append(": ");
  line.Append(reason.Bytes());
  line.Append("\n");
  WriteText(dos, StandardError, line, false);
}

// `role` names what the file was opened as ("input" or "output"), for the
// words of a refused open.
void ComplainOfError(DosServices& dos, const TextString& name, DosError error,
                     std::string_view role = {}) {
  TextString reason;
  if (error == FileInUse)
    reason = TextString("is the input file");
  else if (error == FileIsStandardOutput)
    reason = TextString("is standard output");
  if (reason.Empty()) {
    Complain(dos, name, dos.DescribeError(error));
    return;
  }
  reason.Append("; the ");
  reason.Append(role);
  reason.Append(" must be another file");
  Complain(dos, name, reason);
}

// After the console's not-found line: standard error says why when there is
// more to say than "not found", and repeats it when the console line goes
// to a file or pipe rather than to the user.
void ReportMissing(DosServices& dos, const TextString& name, DosError error) {
  if (error != ENOENT)
    ComplainOfError(dos, name, error);
  else if (!dos.IsConsoleDevice(StandardOutput))
    Complain(dos, name, TextString("not found"));
}

// The filter loop: until the input ends or Esc is waiting, each line goes
// through the console and its rendered row to the output. Returns the exit
// status: a read or write failure stops the run at once, keeping what was
// written before it.
std::uint8_t FilterLoop(DosServices& dos, ConsoleServices& console, TextChannels& files,
                        const TextString& inputName, const TextString& outputName) {
  LineCapture capture(console);
  capture.MakeBlankRow();
  TextString SourceLine;
  TextString CapturedRow;
  for (;;) {
    if (files.AtEndOfFile(InputChannel) == True) break;
    if (console.PeekKey() == EscapeKey) break;
    files.ReadLine(InputChannel, SourceLine);
    capture.CaptureLine(SourceLine, CapturedRow);
    files.WriteLine(OutputChannel, CapturedRow);
    if (const DosError error = files.LastError(OutputChannel); error != NoError) {
      ComplainOfError(dos, outputName, error);
      return Failure;
    }
    // A read error ends the data like the end of the file; the line read up
    // to it has been written, and the run stops there.
    if (files.LastError(InputChannel) != NoError) break;
  }
  if (const DosError error = files.LastError(InputChannel); error != NoError) {
    ComplainOfError(dos, inputName, error);
    return Failure;
  }
  return Success;
}

// Opens the input, then the output, checking each before going on, so that
// a failure never creates or empties a file: DOS refuses to create a file the
// run reads, or one that standard output goes to, before cutting it. Returns
// true when both channels are open.
bool OpenChannels(DosServices& dos, TextChannels& files, const TextString& inputName,
                  const TextString& outputName) {
  files.OpenInput(InputChannel, inputName);
  if (const DosError error = files.LastError(InputChannel); error != NoError) {
    ComplainOfError(dos, inputName, error, "input");
    return false;
  }
  files.OpenOutput(OutputChannel, outputName);
  if (const DosError error = files.LastError(OutputChannel); error != NoError) {
    ComplainOfError(dos, outputName, error, "output");
    return false;
  }
  // Every row is RowWidth bytes and CR LF: a failed write leaves whole rows.
  dos.KeepWholeRecords(files.HandleOf(OutputChannel), RowWidth + 2);
  return true;
}

}  // namespace

void FilterDriver(DosServices& dos, ConsoleServices& console, TextChannels& files) {
  int ArgumentLimit = 2;
  int ArgumentCount = 0;
  std::vector<TextString> Arguments(ArgumentLimit + 1);
  SplitArguments(dos, ArgumentCount, Arguments, ArgumentLimit);

  std::uint8_t status = Success;
  if (ArgumentCount < 2) {
    ShowUsage(console);
  } else if (files.FileExists(Arguments[1]) == False) {
    console.ConsoleWrite(Arguments[1], false);
    console.ConsoleWrite(TextString(" not found."), true);
    ReportMissing(dos, Arguments[1], files.FindError());
    status = Failure;
  } else if (!OpenChannels(dos, files, Arguments[1], Arguments[2])) {
    status = Failure;
  } else {
    status = FilterLoop(dos, console, files, Arguments[1], Arguments[2]);
  }

  // Closing flushes the output: a failure held back behind its buffer
  // surfaces here and fails the run.
  if (const DosError error = files.CloseAll(); error != NoError && status == Success) {
    ComplainOfError(dos, Arguments[2], error);
    status = Failure;
  }
  dos.Terminate(status);
  std::abort();  // Terminate does not return; this guards against one that does
}

}  // namespace scrivlet
