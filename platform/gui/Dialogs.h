#pragma once
// Message boxes and the open/save file dialogs behind one small interface, so that tests can see
// every text shown and answer every question. The process-wide current implementation is the Qt one
// until a test installs its own (TScopedDialogs).
#include <deque>
#include <string>
#include <vector>

#include "platform/graphics/Colors.h"
#include "platform/rtl/Sets.h"

class Exception;
class TFont;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum class TMsgDlgBtn {
  mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp,
  mbClose
};
using TMsgDlgButtons = TSet<TMsgDlgBtn>;

// The answer of a modal box: which button closed it.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;
constexpr TModalResult mrClose = 11;
constexpr TModalResult mrHelp = 12;

// The result a button gives.
TModalResult ModalResultOf(TMsgDlgBtn button);
// The button a box focuses first and answers with when nobody chooses: OK, else Yes, else the first.
TMsgDlgBtn DefaultButtonOf(TMsgDlgButtons buttons);

enum class TOpenOption {
  ofOverwritePrompt,   // save: ask before replacing an existing file
  ofHideReadOnly,      // accepted for compatibility; there is no read-only box to hide
  ofNoChangeDir,       // accepted for compatibility; the working folder never changes
  ofAllowMultiSelect,  // open: several files may be chosen (Files())
  ofPathMustExist,     // the folder of the name must exist (always so with the Qt dialog)
  ofFileMustExist,     // open: only existing files can be chosen
  ofEnableSizing       // accepted for compatibility; the dialog can always be resized
};
using TOpenOptions = TSet<TOpenOption>;

// One entry of a filter text: the caption and its patterns.
struct TFilterEntry {
  std::string Caption;
  std::vector<std::string> Patterns;
  bool operator==(const TFilterEntry&) const = default;
};

// Splits "A|x;y|B|z" into {A, {x, y}}, {B, {z}}. Blanks around patterns are dropped; a caption
// without patterns gets "*"; an empty caption shows its patterns.
std::vector<TFilterEntry> ParseFilter(const std::string& filter);
// The Qt name filters of a filter text: "A (x y)" per entry; the caption alone when it already ends
// with its own parenthesised pattern list. The Qt dialog matches the patterns without regard to case.
std::vector<std::string> QtNameFilters(const std::string& filter);

// What a file dialog shows and, when it is confirmed, what the user chose.
struct TFileDialogParams {
  std::string Title;
  std::string Filter;          // "caption|pattern;pattern|caption|pattern ..."
  int FilterIndex = 1;         // 1-based; out: the filter chosen
  std::string InitialDir;
  std::string DefaultExt;      // without the dot; added to a name typed without extension
  std::string FileName;        // in: the proposed name; out: the chosen file (UTF-8 path)
  std::vector<std::string> Files;  // out: every chosen file
  TOpenOptions Options{TOpenOption::ofHideReadOnly, TOpenOption::ofEnableSizing};
};

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // A box with the text and an OK button, titled with the application's name.
  virtual void ShowMessage(const std::string& text) = 0;
  // A box of the given type with the given buttons; the lines of `text` may be ended by CR, LF or
  // CR LF. Closing it without a button gives mrCancel.
  virtual TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                  int helpContext) = 0;
  // Modal file dialogs; true when confirmed (then FileName, Files and FilterIndex are set).
  virtual bool OpenDialog(TFileDialogParams& params) = 0;
  virtual bool SaveDialog(TFileDialogParams& params) = 0;
  // The font and colour choosers: true when confirmed (then the value is changed). A font dialog
  // changes name, height and style and keeps the colour. Without an implementation: cancelled.
  virtual bool FontDialog(TFont&) { return false; }
  virtual bool ColorDialog(TColor&) { return false; }
};

// The current implementation (the Qt one unless replaced).
IDialogs& Dialogs();
// Replaces the current implementation (nullptr: back to the Qt one); returns the previous one.
IDialogs* SetDialogs(IDialogs* dialogs);

void ShowMessage(const std::string& text);
TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        int helpContext = 0);

// The standard error box: an error box with the exception's message and an OK button; a full stop is
// added when the last character sorts after '.' (letters, digits, '?' ...), as the class library's
// box did. Nothing is shown for EAbort.
void ShowException(const Exception& e);
// For a catch (...) block of an event handler: shows the exception being handled in the standard
// error box (std::exception by its what()); never throws.
void HandleException() noexcept;

// Runs an event handler body so that no exception leaves it.
template <typename F>
void RunGuarded(F&& body) noexcept {
  try {
    body();
  } catch (...) {
    HandleException();
  }
}

// The file dialogs as the components of a window, with their properties kept between calls.
class TOpenDialog {
 public:
  virtual ~TOpenDialog() = default;
  const std::string& Title() const { return p_.Title; }
  void SetTitle(const std::string& v) { p_.Title = v; }
  const std::string& Filter() const { return p_.Filter; }
  void SetFilter(const std::string& v) { p_.Filter = v; }
  int FilterIndex() const { return p_.FilterIndex; }
  void SetFilterIndex(int v) { p_.FilterIndex = v; }
  const std::string& InitialDir() const { return p_.InitialDir; }
  void SetInitialDir(const std::string& v) { p_.InitialDir = v; }
  const std::string& DefaultExt() const { return p_.DefaultExt; }
  void SetDefaultExt(const std::string& v) { p_.DefaultExt = v; }
  const std::string& FileName() const { return p_.FileName; }
  void SetFileName(const std::string& v) { p_.FileName = v; }
  const std::vector<std::string>& Files() const { return p_.Files; }
  TOpenOptions Options() const { return p_.Options; }
  void SetOptions(TOpenOptions v) { p_.Options = v; }
  // Shows the dialog; true when the user confirmed a file.
  virtual bool Execute() { return Dialogs().OpenDialog(p_); }

 protected:
  TFileDialogParams p_;
};

class TSaveDialog : public TOpenDialog {
 public:
  bool Execute() override { return Dialogs().SaveDialog(p_); }
};

// The Qt implementation: QMessageBox and QFileDialog, modal on the active window. Without a
// QApplication it writes message texts to stderr and cancels file dialogs.
class TQtDialogs : public IDialogs {
 public:
  void ShowMessage(const std::string& text) override;
  TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                          int helpContext) override;
  bool OpenDialog(TFileDialogParams& params) override;
  bool SaveDialog(TFileDialogParams& params) override;
  bool FontDialog(TFont& font) override;
  bool ColorDialog(TColor& color) override;

 private:
  bool FileDialog(TFileDialogParams& params, bool save);
};

// What a scripted dialog was asked to show.
enum class TDialogKind { dkShowMessage, dkMessageDlg, dkOpenDialog, dkSaveDialog, dkFontDialog, dkColorDialog };
struct TShownDialog {
  TDialogKind Kind = TDialogKind::dkShowMessage;
  std::string Text;  // the message, or the title of a file dialog
  TMsgDlgType Type = TMsgDlgType::mtCustom;
  TMsgDlgButtons Buttons;
  int HelpContext = 0;
  TFileDialogParams File;  // a file dialog's parameters as they were when it opened
};

// The answer a scripted file dialog gives.
struct TFileAnswer {
  bool Accept = true;
  std::string FileName;
  int FilterIndex = 0;  // 0 keeps the index the dialog was opened with
  std::vector<std::string> Files;  // empty: just FileName
};

// For tests: records every dialog and answers from queues. A message box with no queued answer gives
// the result of its default button; a file dialog with none is cancelled.
class TScriptedDialogs : public IDialogs {
 public:
  void ShowMessage(const std::string& text) override;
  TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                          int helpContext) override;
  bool OpenDialog(TFileDialogParams& params) override;
  bool SaveDialog(TFileDialogParams& params) override;
  // Font and colour dialogs are recorded with the font name or the colour as hexadecimal text; one
  // with no queued answer is cancelled.
  bool FontDialog(TFont& font) override;
  bool ColorDialog(TColor& color) override;

  void QueueResult(TModalResult result) { results_.push_back(result); }
  void QueueFile(TFileAnswer answer) { files_.push_back(std::move(answer)); }
  void QueueFile(const std::string& fileName, int filterIndex = 0) {
    files_.push_back(TFileAnswer{true, fileName, filterIndex, {}});
  }
  void QueueCancel() { files_.push_back(TFileAnswer{false, {}, 0, {}}); }
  // The name, height and style of `font` answer the next font dialog.
  void QueueFont(const TFont& font);
  void QueueColor(TColor color) { colors_.push_back(color); }

  const std::vector<TShownDialog>& Shown() const { return shown_; }
  // The texts of every box and the titles of every file dialog, in order.
  std::vector<std::string> Texts() const;
  // Answers still queued (a test usually expects none left).
  size_t PendingAnswers() const { return results_.size() + files_.size() + fonts_.size() + colors_.size(); }
  void Clear();

 private:
  bool FileDialog(TFileDialogParams& params, TDialogKind kind);

  std::vector<TShownDialog> shown_;
  std::deque<TModalResult> results_;
  std::deque<TFileAnswer> files_;
  struct FontAnswer {
    std::string Name;
    int Height;
    uint8_t Style;
  };
  std::deque<FontAnswer> fonts_;
  std::deque<TColor> colors_;
};

// Installs a dialog implementation for the lifetime of the object and restores the previous one.
class TScopedDialogs {
 public:
  explicit TScopedDialogs(IDialogs& dialogs) : previous_(SetDialogs(&dialogs)) {}
  ~TScopedDialogs() { SetDialogs(previous_); }
  TScopedDialogs(const TScopedDialogs&) = delete;
  TScopedDialogs& operator=(const TScopedDialogs&) = delete;

 private:
  IDialogs* previous_;
};
