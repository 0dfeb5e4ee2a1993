/*
 * Routes the program's message boxes and common dialogs through one replaceable IDialogs object.
 * Dialogs() returns the object set with SetDialogs or, when none is set, a single TQtDialogs made
 * on first use; ShowMessage, MessageDlg, ShowException and HandleException all go through it.
 * TQtDialogs maps the class library's buttons, filters and options onto Qt dialogs, and writes to
 * stderr or answers negatively when no QApplication exists. TScriptedDialogs records every dialog
 * it is asked for and answers from queued results, falling back to the default button or to a
 * refusal.
 */
#include "platform/gui/Dialogs.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtWidgets/QApplication>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <utility>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Null means the Qt implementation; only SetDialogs changes it.
IDialogs* g_current = nullptr;

IDialogs& QtInstance() {
  static TQtDialogs instance;
  return instance;
}

// Trims spaces and tabs only; an all-blank string gives an empty one.
std::string TrimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Keeps empty pieces: "a||b" gives "a", "" and "b", and an empty string gives one empty piece.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string Join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string r;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) r += sep;
    r += parts[i];
  }
  return r;
}

// Qt shows "\n" as a line break; messages may be joined by CR alone or by CR LF.
QString ToQtText(const std::string& text) {
  std::string t;
  t.reserve(text.size());
  // "A\r\nB" and "A\rB" both become "A\nB"; a lone LF passes through unchanged.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      t += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      t += text[i];
    }
  }
  return QString::fromStdString(t);
}

// True only for a QApplication; a bare QCoreApplication or no application at all makes the Qt
// dialogs fall back.
bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

QWidget* DialogParent() {
  // A modal dialog already open takes precedence as parent, so the new box stacks above it.
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  return QApplication::activeWindow();
}

QString ApplicationTitle() {
  QString t = QGuiApplication::applicationDisplayName();
  // Without a display name a fixed title is used.
  return t.isEmpty() ? QStringLiteral("PELU") : t;
}

QString TitleOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return QStringLiteral("Warning");
    case TMsgDlgType::mtError: return QStringLiteral("Error");
    case TMsgDlgType::mtInformation: return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Confirm");
    case TMsgDlgType::mtCustom: break;
  }
  // mtCustom, and any value outside the enum, gets the application title and no icon.
  return ApplicationTitle();
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    case TMsgDlgType::mtCustom: break;
  }
  return QMessageBox::NoIcon;
}

// The order in which buttons are added to a message box, and the order searched for a default
// button.
constexpr TMsgDlgBtn kAllButtons[] = {
    TMsgDlgBtn::mbYes,   TMsgDlgBtn::mbNo,    TMsgDlgBtn::mbOK,      TMsgDlgBtn::mbCancel,
    TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore,  TMsgDlgBtn::mbAll,
    TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbYesToAll, TMsgDlgBtn::mbHelp, TMsgDlgBtn::mbClose};

QAbstractButton* AddButton(QMessageBox& box, TMsgDlgBtn b) {
  switch (b) {
    case TMsgDlgBtn::mbYes: return box.addButton(QMessageBox::Yes);
    case TMsgDlgBtn::mbNo: return box.addButton(QMessageBox::No);
    case TMsgDlgBtn::mbOK: return box.addButton(QMessageBox::Ok);
    case TMsgDlgBtn::mbCancel: return box.addButton(QMessageBox::Cancel);
    case TMsgDlgBtn::mbAbort: return box.addButton(QMessageBox::Abort);
    case TMsgDlgBtn::mbRetry: return box.addButton(QMessageBox::Retry);
    case TMsgDlgBtn::mbIgnore: return box.addButton(QMessageBox::Ignore);
    // mbAll has no standard Qt button, so it becomes a text button with the accept role.
    case TMsgDlgBtn::mbAll: return box.addButton(QStringLiteral("&All"), QMessageBox::AcceptRole);
    case TMsgDlgBtn::mbNoToAll: return box.addButton(QMessageBox::NoToAll);
    case TMsgDlgBtn::mbYesToAll: return box.addButton(QMessageBox::YesToAll);
    case TMsgDlgBtn::mbHelp: return box.addButton(QMessageBox::Help);
    case TMsgDlgBtn::mbClose: return box.addButton(QMessageBox::Close);
  }
  return nullptr;
}

// Where a file dialog starts: the folder of a proposed name with a folder, else InitialDir.
QString StartFolder(const TFileDialogParams& p) {
  if (!p.FileName.empty()) {
    QFileInfo info(QString::fromStdString(p.FileName));
    // A bare name such as "a.txt" starts in InitialDir; "docs/a.txt" starts in docs, resolved by
    // QFileInfo against the current directory.
    if (p.FileName.find('/') != std::string::npos) return info.absolutePath();
  }
  return QString::fromStdString(p.InitialDir);
}

}  // namespace

TModalResult ModalResultOf(TMsgDlgBtn button) {
  switch (button) {
    case TMsgDlgBtn::mbYes: return mrYes;
    case TMsgDlgBtn::mbNo: return mrNo;
    case TMsgDlgBtn::mbOK: return mrOk;
    case TMsgDlgBtn::mbCancel: return mrCancel;
    case TMsgDlgBtn::mbAbort: return mrAbort;
    case TMsgDlgBtn::mbRetry: return mrRetry;
    case TMsgDlgBtn::mbIgnore: return mrIgnore;
    case TMsgDlgBtn::mbAll: return mrAll;
    case TMsgDlgBtn::mbNoToAll: return mrNoToAll;
    case TMsgDlgBtn::mbYesToAll: return mrYesToAll;
    case TMsgDlgBtn::mbHelp: return mrHelp;
    case TMsgDlgBtn::mbClose: return mrClose;
  }
  // Values outside the enum give mrNone.
  return mrNone;
}

// OK wins over Yes, then the first present button in kAllButtons order; an empty set gives mbOK.
// For {mbNo, mbCancel} the result is mbNo.
TMsgDlgBtn DefaultButtonOf(TMsgDlgButtons buttons) {
  if (buttons.Contains(TMsgDlgBtn::mbOK)) return TMsgDlgBtn::mbOK;
  if (buttons.Contains(TMsgDlgBtn::mbYes)) return TMsgDlgBtn::mbYes;
  for (TMsgDlgBtn b : kAllButtons) {
    if (buttons.Contains(b)) return b;
  }
  return TMsgDlgBtn::mbOK;
}

// Pieces alternate caption and pattern list: "Text|*.txt;*.log|All|*" gives "Text" with *.txt and
// *.log, and "All" with *. A missing or blank pattern list becomes "*", and a blank caption is
// replaced by the patterns joined with ';'.
std::vector<TFilterEntry> ParseFilter(const std::string& filter) {
  std::vector<TFilterEntry> entries;
  if (filter.empty()) return entries;
  std::vector<std::string> parts = Split(filter, '|');
  for (size_t i = 0; i < parts.size(); i += 2) {
    TFilterEntry e;
    e.Caption = parts[i];
    // A trailing '|' leaves an empty piece, not an entry.
    if (TrimBlanks(e.Caption).empty() && (i + 1 >= parts.size() || TrimBlanks(parts[i + 1]).empty())) {
      continue;
    }
    if (i + 1 < parts.size()) {
      for (const std::string& pat : Split(parts[i + 1], ';')) {
        std::string t = TrimBlanks(pat);
        if (!t.empty()) e.Patterns.push_back(t);
      }
    }
    if (e.Patterns.empty()) e.Patterns.push_back("*");
    if (TrimBlanks(e.Caption).empty()) e.Caption = Join(e.Patterns, ";");
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<std::string> QtNameFilters(const std::string& filter) {
  std::vector<std::string> result;
  for (const TFilterEntry& e : ParseFilter(filter)) {
    // Qt takes the patterns from the last parenthesised group of the text.
    std::string list = "(" + Join(e.Patterns, " ") + ")";
    const std::string& c = e.Caption;
    bool ownList = c.size() >= list.size() && c.compare(c.size() - list.size(), list.size(), list) == 0;
    result.push_back(ownList ? c : c + " " + list);
  }
  return result;
}

IDialogs& Dialogs() { return g_current ? *g_current : QtInstance(); }

// Returns what Dialogs() gave before the change, the Qt instance when nothing was set, so callers
// can restore it; passing null goes back to Qt.
IDialogs* SetDialogs(IDialogs* dialogs) {
  IDialogs* previous = &Dialogs();
  g_current = dialogs;
  return previous;
}

void ShowMessage(const std::string& text) { Dialogs().ShowMessage(text); }

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        int helpContext) {
  return Dialogs().MessageDlg(text, type, buttons, helpContext);
}

void ShowException(const Exception& e) {
  // EAbort is a silent cancel and shows nothing.
  if (dynamic_cast<const EAbort*>(&e)) return;
  std::string text = e.Message();
  // A period is added when the last byte sorts after '.', so "Disk full" becomes "Disk full."
  // while "Disk full." is unchanged.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  Dialogs().MessageDlg(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0);
}

void HandleException() noexcept {
  std::exception_ptr current = std::current_exception();
  // Outside a catch handler there is no current exception and nothing is shown.
  if (!current) return;
  try {
    try {
      std::rethrow_exception(current);
    } catch (const Exception& e) {
      ShowException(e);
    } catch (const std::bad_alloc&) {
      // A failed allocation anywhere under a command is the class library's out-of-memory error.
      ShowException(EOutOfMemory("Out of memory"));
    } catch (const std::exception& e) {
      // Standard exceptions are shown by their what() text.
      ShowException(Exception(e.what()));
    } catch (...) {
      ShowException(Exception("Unknown exception"));
    }
  } catch (...) {
    // The box itself failed; an event handler must still return normally.
  }
}

// ---- Qt ---------------------------------------------------------------------------------------

void TQtDialogs::ShowMessage(const std::string& text) {
  if (!HaveWidgets()) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), ToQtText(text), QMessageBox::Ok,
                  DialogParent());
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

TModalResult TQtDialogs::MessageDlg(const std::string& text, TMsgDlgType type,
                                    TMsgDlgButtons buttons, int /*helpContext: no help system*/) {
  // An empty button set still shows an OK button.
  if (buttons.Empty()) buttons.Include(TMsgDlgBtn::mbOK);
  if (!HaveWidgets()) {
    std::fprintf(stderr, "%s\n", text.c_str());
    // Without widgets the text goes to stderr and the default button's result is returned as if it
    // had been clicked.
    return ModalResultOf(DefaultButtonOf(buttons));
  }
  QMessageBox box(IconOf(type), TitleOf(type), ToQtText(text), QMessageBox::NoButton,
                  DialogParent());
  box.setTextFormat(Qt::PlainText);
  std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> added;
  const TMsgDlgBtn def = DefaultButtonOf(buttons);
  // Buttons are added in kAllButtons order whatever the set holds; only a push button can become
  // the default.
  for (TMsgDlgBtn b : kAllButtons) {
    if (!buttons.Contains(b)) continue;
    QAbstractButton* button = AddButton(box, b);
    added.emplace_back(button, b);
    if (b == def) {
      if (auto* push = qobject_cast<QPushButton*>(button)) box.setDefaultButton(push);
    }
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const auto& [button, b] : added) {
    if (button == clicked) return ModalResultOf(b);
  }
  // A close that matches none of the added buttons counts as mrCancel.
  return mrCancel;
}

bool TQtDialogs::OpenDialog(TFileDialogParams& params) { return FileDialog(params, false); }

bool TQtDialogs::SaveDialog(TFileDialogParams& params) { return FileDialog(params, true); }

bool TQtDialogs::FileDialog(TFileDialogParams& p, bool save) {
  // Without widgets nothing is chosen and params stay unchanged.
  if (!HaveWidgets()) return false;
  QFileDialog dlg(DialogParent(), QString::fromStdString(p.Title));
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (save) {
    dlg.setFileMode(QFileDialog::AnyFile);
    // The class library asks before replacing a file only when told to; Qt asks by default.
    dlg.setOption(QFileDialog::DontConfirmOverwrite,
                  !p.Options.Contains(TOpenOption::ofOverwritePrompt));
  } else if (p.Options.Contains(TOpenOption::ofAllowMultiSelect)) {
    dlg.setFileMode(QFileDialog::ExistingFiles);
  } else if (p.Options.Contains(TOpenOption::ofFileMustExist)) {
    dlg.setFileMode(QFileDialog::ExistingFile);
  } else {
    dlg.setFileMode(QFileDialog::AnyFile);
  }

  QStringList filters;
  for (const std::string& f : QtNameFilters(p.Filter)) filters << QString::fromStdString(f);
  if (!filters.isEmpty()) {
    dlg.setNameFilters(filters);
    // FilterIndex counts from 1; out of range picks the first filter, so with three filters both 0
    // and 4 select the first.
    int index = p.FilterIndex >= 1 && p.FilterIndex <= filters.size() ? p.FilterIndex : 1;
    dlg.selectNameFilter(filters[index - 1]);
  }
  std::string ext = p.DefaultExt;
  // DefaultExt may come with or without its dot.
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  if (!ext.empty()) dlg.setDefaultSuffix(QString::fromStdString(ext));

  QString folder = StartFolder(p);
  if (!folder.isEmpty()) dlg.setDirectory(folder);
  // Only the name part is preselected; its folder was already applied through StartFolder.
  if (!p.FileName.empty()) dlg.selectFile(QFileInfo(QString::fromStdString(p.FileName)).fileName());

  if (dlg.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dlg.selectedFiles();
  if (chosen.isEmpty()) return false;
  // On success Files lists every chosen path and FileName holds the first one.
  p.Files.clear();
  for (const QString& f : chosen) p.Files.push_back(f.toStdString());
  p.FileName = p.Files.front();
  int picked = static_cast<int>(filters.indexOf(dlg.selectedNameFilter()));
  // FilterIndex is written back only when the selected filter is one of those set here.
  if (picked >= 0) p.FilterIndex = picked + 1;
  return true;
}

bool TQtDialogs::FontDialog(TFont& font) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  QFont initial(QString::fromStdString(font.Name()));
  // The font's height is used by absolute value as a pixel size of at least 1; a chosen pixel size
  // is written back negated, and a font known only in points sets Size instead.
  initial.setPixelSize(std::max(1, font.Height() < 0 ? -font.Height() : font.Height()));
  initial.setBold(font.Style().Contains(fsBold));
  initial.setItalic(font.Style().Contains(fsItalic));
  initial.setUnderline(font.Style().Contains(fsUnderline));
  initial.setStrikeOut(font.Style().Contains(fsStrikeOut));
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, initial, QApplication::activeWindow());
  if (!ok) return false;
  font.SetName(chosen.family().toStdString());
  if (chosen.pixelSize() > 0) font.SetHeight(-chosen.pixelSize());
  else if (chosen.pointSize() > 0) font.SetSize(chosen.pointSize());
  TFontStyles style;
  if (chosen.bold()) style.Include(fsBold);
  if (chosen.italic()) style.Include(fsItalic);
  if (chosen.underline()) style.Include(fsUnderline);
  if (chosen.strikeOut()) style.Include(fsStrikeOut);
  font.SetStyle(style);
  return true;
}

// TColor keeps red in the low byte.
bool TQtDialogs::ColorDialog(TColor& color) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  const TColor rgb = ColorToRGB(color);
  const QColor chosen =
      QColorDialog::getColor(QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF), QApplication::activeWindow());
  // A cancelled dialog gives an invalid colour and leaves color unchanged.
  if (!chosen.isValid()) return false;
  color = static_cast<TColor>(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16));
  return true;
}

// ---- Scripted -------------------------------------------------------------------------------

void TScriptedDialogs::ShowMessage(const std::string& text) {
  // Only recorded; no queued answer is consumed.
  TShownDialog d;
  d.Kind = TDialogKind::dkShowMessage;
  d.Text = text;
  d.Buttons = {TMsgDlgBtn::mbOK};
  shown_.push_back(std::move(d));
}

TModalResult TScriptedDialogs::MessageDlg(const std::string& text, TMsgDlgType type,
                                          TMsgDlgButtons buttons, int helpContext) {
  TShownDialog d;
  d.Kind = TDialogKind::dkMessageDlg;
  d.Text = text;
  d.Type = type;
  d.Buttons = buttons;
  d.HelpContext = helpContext;
  shown_.push_back(std::move(d));
  // With no queued result the default button answers, an empty set counting as OK; otherwise
  // queued results are used first in, first out, whatever buttons were offered.
  if (results_.empty()) {
    return ModalResultOf(DefaultButtonOf(buttons.Empty() ? TMsgDlgButtons{TMsgDlgBtn::mbOK} : buttons));
  }
  TModalResult r = results_.front();
  results_.pop_front();
  return r;
}

bool TScriptedDialogs::OpenDialog(TFileDialogParams& params) {
  return FileDialog(params, TDialogKind::dkOpenDialog);
}

bool TScriptedDialogs::SaveDialog(TFileDialogParams& params) {
  return FileDialog(params, TDialogKind::dkSaveDialog);
}

bool TScriptedDialogs::FileDialog(TFileDialogParams& params, TDialogKind kind) {
  TShownDialog d;
  d.Kind = kind;
  d.Text = params.Title;
  // The record keeps params as they were before any answer is applied.
  d.File = params;
  shown_.push_back(std::move(d));
  if (files_.empty()) return false;
  TFileAnswer a = std::move(files_.front());
  files_.pop_front();
  if (!a.Accept) return false;
  // An answer without a file list uses its single FileName; FilterIndex changes only for a
  // positive answer value.
  params.Files = a.Files.empty() ? std::vector<std::string>{a.FileName} : a.Files;
  params.FileName = params.Files.front();
  if (a.FilterIndex > 0) params.FilterIndex = a.FilterIndex;
  return true;
}

void TScriptedDialogs::QueueFont(const TFont& font) {
  // Each style sets the bit at its enum value, the layout FontDialog unpacks below.
  uint8_t style = 0;
  for (TFontStyle s : {fsBold, fsItalic, fsUnderline, fsStrikeOut}) {
    if (font.Style().Contains(s)) style |= static_cast<uint8_t>(1u << static_cast<int>(s));
  }
  fonts_.push_back(FontAnswer{font.Name(), font.Height(), style});
}

bool TScriptedDialogs::FontDialog(TFont& font) {
  TShownDialog d;
  d.Kind = TDialogKind::dkFontDialog;
  d.Text = font.Name();
  shown_.push_back(std::move(d));
  if (fonts_.empty()) return false;
  const FontAnswer a = fonts_.front();
  fonts_.pop_front();
  font.SetName(a.Name);
  font.SetHeight(a.Height);
  TFontStyles style;
  for (TFontStyle s : {fsBold, fsItalic, fsUnderline, fsStrikeOut}) {
    if (a.Style & (1u << static_cast<int>(s))) style.Include(s);
  }
  font.SetStyle(style);
  return true;
}

bool TScriptedDialogs::ColorDialog(TColor& color) {
  TShownDialog d;
  d.Kind = TDialogKind::dkColorDialog;
  char text[16];
  // The recorded text is the colour's low 24 bits as six hex digits, so 255 gives "0000FF".
  std::snprintf(text, sizeof(text), "%06X", static_cast<unsigned>(color) & 0xFFFFFFu);
  d.Text = text;
  shown_.push_back(std::move(d));
  // With no queued colour the dialog counts as cancelled and color is unchanged.
  if (colors_.empty()) return false;
  color = colors_.front();
  colors_.pop_front();
  return true;
}

std::vector<std::string> TScriptedDialogs::Texts() const {
  std::vector<std::string> texts;
  // One text per recorded dialog, in the order they were shown.
  for (const TShownDialog& d : shown_) texts.push_back(d.Text);
  return texts;
}

// Forgets the recorded dialogs and every queued answer of all kinds.
void TScriptedDialogs::Clear() {
  shown_.clear();
  results_.clear();
  files_.clear();
  fonts_.clear();
  colors_.clear();
}
