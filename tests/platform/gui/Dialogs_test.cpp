// Dialog interface: filter texts, button results, the scripted dialogs that tests use, the file
// dialog components and the standard error box.
#include "platform/gui/Dialogs.h"

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <stdexcept>

#include "platform/rtl/Exceptions.h"

namespace {

// Caption and pattern text alternate between '|' and patterns are split on ';'. The file dialog
// test reuses this text to compare it with the recorded Filter.
const char* kBaseFilter =
    "All File|*.tga;*.jpg;*.png;*.bmp;*.psd|TGA File|*.tga|JPEG File|*.jpg|PNG File|*.png|"
    "BMP File|*.bmp|PSD File|*.psd";

}  // namespace

TEST(Dialogs, ParseFilterSplitsCaptionPatternPairs) {
  struct Case {
    const char* filter;
    std::vector<TFilterEntry> expected;
  };
  // Spaces around patterns are trimmed and empty patterns are dropped. A caption with no patterns
  // gets "*", and an empty caption takes its pattern text as caption. A trailing '|' with nothing
  // after it adds no entry, and an empty filter gives no entries.
  const Case cases[] = {
      {"A|x;y|B|z", {{"A", {"x", "y"}}, {"B", {"z"}}}},
      {kBaseFilter,
       {{"All File", {"*.tga", "*.jpg", "*.png", "*.bmp", "*.psd"}},
        {"TGA File", {"*.tga"}},
        {"JPEG File", {"*.jpg"}},
        {"PNG File", {"*.png"}},
        {"BMP File", {"*.bmp"}},
        {"PSD File", {"*.psd"}}}},
      {"TGA File|*.tga|PNG File|*.png|OBJ File|*.obj|PELU Text File|*.txt",
       {{"TGA File", {"*.tga"}}, {"PNG File", {"*.png"}}, {"OBJ File", {"*.obj"}},
        {"PELU Text File", {"*.txt"}}}},
      {"A| *.a ; ;*.b |", {{"A", {"*.a", "*.b"}}}},
      {"Only a caption", {{"Only a caption", {"*"}}}},
      {"|*.txt;*.log", {{"*.txt;*.log", {"*.txt", "*.log"}}}},
      {"A||B|*.b", {{"A", {"*"}}, {"B", {"*.b"}}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFilter(c.filter), c.expected) << c.filter;
}

TEST(Dialogs, QtNameFiltersPutThePatternsInParentheses) {
  // The patterns of each entry go inside parentheses after the caption, joined by spaces.
  EXPECT_EQ(QtNameFilters("All File|*.tga;*.jpg|TGA File|*.tga"),
            (std::vector<std::string>{"All File (*.tga *.jpg)", "TGA File (*.tga)"}));
  // A caption that already shows exactly its patterns is used as it is.
  EXPECT_EQ(QtNameFilters("Text (*.txt)|*.txt"), std::vector<std::string>{"Text (*.txt)"});
  // Other parentheses in a caption must not be taken for patterns: ours come last.
  EXPECT_EQ(QtNameFilters("TGA (old)|*.tga"), std::vector<std::string>{"TGA (old) (*.tga)"});
  EXPECT_TRUE(QtNameFilters("").empty());
}

TEST(Dialogs, ButtonsGiveTheirResults) {
  const std::pair<TMsgDlgBtn, TModalResult> table[] = {
      {TMsgDlgBtn::mbYes, mrYes},       {TMsgDlgBtn::mbNo, mrNo},
      {TMsgDlgBtn::mbOK, mrOk},         {TMsgDlgBtn::mbCancel, mrCancel},
      {TMsgDlgBtn::mbAbort, mrAbort},   {TMsgDlgBtn::mbRetry, mrRetry},
      {TMsgDlgBtn::mbIgnore, mrIgnore}, {TMsgDlgBtn::mbAll, mrAll},
      {TMsgDlgBtn::mbNoToAll, mrNoToAll}, {TMsgDlgBtn::mbYesToAll, mrYesToAll},
      {TMsgDlgBtn::mbHelp, mrHelp},     {TMsgDlgBtn::mbClose, mrClose}};
  // Collecting the results shows each button maps to a different result and none maps to mrNone.
  std::set<TModalResult> seen;
  for (const auto& [button, result] : table) {
    EXPECT_EQ(ModalResultOf(button), result) << static_cast<int>(button);
    seen.insert(result);
  }
  EXPECT_EQ(seen.size(), std::size(table));
  EXPECT_EQ(seen.count(mrNone), 0u);

  using B = TMsgDlgBtn;
  // These cases show the default choice: mbOK wins over mbCancel in either order, mbYes wins over
  // mbNo and mbCancel, mbAbort is picked from abort, retry and ignore, and an empty set gives
  // mbOK.
  EXPECT_EQ(DefaultButtonOf({B::mbOK, B::mbCancel}), B::mbOK);
  EXPECT_EQ(DefaultButtonOf({B::mbCancel, B::mbOK}), B::mbOK);
  EXPECT_EQ(DefaultButtonOf({B::mbNo, B::mbYes, B::mbCancel}), B::mbYes);
  EXPECT_EQ(DefaultButtonOf({B::mbAbort, B::mbRetry, B::mbIgnore}), B::mbAbort);
  EXPECT_EQ(DefaultButtonOf({}), B::mbOK);
}

TEST(Dialogs, ScriptedDialogsRecordTextsAndGiveQueuedAnswers) {
  TScriptedDialogs d;
  // While the scope lives, the free functions MessageDlg and ShowMessage go to d.
  TScopedDialogs scope(d);
  using B = TMsgDlgBtn;
  const std::string twoLines =
      "\"Level Of Detail\" is not Near.\rPlease set \"Level Of Detail\" to Near and check the "
      "global image of a sculpted Prim saved.";
  // No answer is queued, so the default button of {mbOK} answers. The '\r' in the text is recorded
  // as it is.
  EXPECT_EQ(MessageDlg(twoLines, TMsgDlgType::mtWarning, {B::mbOK}), mrOk);
  // Answers are used first in, first out: mrNo goes to "Save?" and mrCancel goes to "Again?".
  d.QueueResult(mrNo);
  d.QueueResult(mrCancel);
  // The trailing 7 is the help context, and it shows up in Shown()[1].HelpContext.
  EXPECT_EQ(MessageDlg("Save?", TMsgDlgType::mtConfirmation, {B::mbYes, B::mbNo, B::mbCancel}, 7),
            mrNo);
  EXPECT_EQ(MessageDlg("Again?", TMsgDlgType::mtConfirmation, {B::mbYes, B::mbNo, B::mbCancel}),
            mrCancel);
  // Queue used up: the default button answers.
  EXPECT_EQ(MessageDlg("Third", TMsgDlgType::mtConfirmation, {B::mbNo, B::mbYes}), mrYes);
  ShowMessage("Plain");

  // Texts holds every dialog's text in the order shown, the ShowMessage included.
  EXPECT_EQ(d.Texts(), (std::vector<std::string>{twoLines, "Save?", "Again?", "Third", "Plain"}));
  ASSERT_EQ(d.Shown().size(), 5u);
  EXPECT_EQ(d.Shown()[0].Kind, TDialogKind::dkMessageDlg);
  EXPECT_EQ(d.Shown()[0].Type, TMsgDlgType::mtWarning);
  EXPECT_EQ(d.Shown()[0].Buttons, TMsgDlgButtons{B::mbOK});
  EXPECT_EQ(d.Shown()[1].HelpContext, 7);
  EXPECT_EQ(d.Shown()[1].Buttons, (TMsgDlgButtons{B::mbYes, B::mbNo, B::mbCancel}));
  EXPECT_EQ(d.Shown()[4].Kind, TDialogKind::dkShowMessage);
  // No answers are left pending, which shows both queued answers were used.
  EXPECT_EQ(d.PendingAnswers(), 0u);
  d.Clear();
  EXPECT_TRUE(d.Shown().empty());
}

TEST(Dialogs, FileDialogComponentsGoThroughTheCurrentImplementation) {
  TScriptedDialogs d;
  {
    TScopedDialogs scope(d);
    TOpenDialog open;
    open.SetTitle("Load Base Picture");
    open.SetFilter(kBaseFilter);
    open.SetFileName("/home/u/base.tga");
    // The queued file and filter index 4 replace the component's FileName, FilterIndex and Files
    // when Execute succeeds.
    d.QueueFile("/home/u/other.png", 4);
    ASSERT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName(), "/home/u/other.png");
    EXPECT_EQ(open.FilterIndex(), 4);
    EXPECT_EQ(open.Files(), std::vector<std::string>{"/home/u/other.png"});

    // Cancelled: the properties stay as they were.
    d.QueueCancel();
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(open.FileName(), "/home/u/other.png");
    EXPECT_EQ(open.FilterIndex(), 4);

    TSaveDialog save;
    save.SetTitle("Save Sclpted Prim");
    save.SetFilter("TGA File|*.tga|PNG File|*.png|OBJ File|*.obj|PELU Text File|*.txt");
    save.SetFilterIndex(2);
    save.SetDefaultExt("tga");
    save.SetInitialDir("/home/u");
    save.SetOptions({TOpenOption::ofOverwritePrompt});
    // With no index queued, FilterIndex keeps its value of 2.
    d.QueueFile("/home/u/out.tga");  // the index is left as the user found it
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(save.FilterIndex(), 2);
    EXPECT_EQ(save.FileName(), "/home/u/out.tga");

    // Nothing queued: the dialog counts as cancelled.
    EXPECT_FALSE(save.Execute());

    TOpenDialog multi;
    multi.SetOptions({TOpenOption::ofAllowMultiSelect});
    // The answer holds an accepted flag, a file name, a filter index and a list of files. With an
    // empty name, the component reports the first file as FileName.
    d.QueueFile(TFileAnswer{true, "", 0, {"/a/1.png", "/a/2.png"}});
    ASSERT_TRUE(multi.Execute());
    EXPECT_EQ(multi.FileName(), "/a/1.png");
    EXPECT_EQ(multi.Files(), (std::vector<std::string>{"/a/1.png", "/a/2.png"}));
  }
  // Once the scope has ended, Dialogs() gives the Qt implementation again.
  EXPECT_NE(dynamic_cast<TQtDialogs*>(&Dialogs()), nullptr) << "the Qt dialogs are back after the scope";

  // There are five records: both opens, the answered save, the unanswered save and the
  // multi-select. Cancelled and unanswered runs are recorded too.
  ASSERT_EQ(d.Shown().size(), 5u);
  const TShownDialog& first = d.Shown()[0];
  EXPECT_EQ(first.Kind, TDialogKind::dkOpenDialog);
  EXPECT_EQ(first.Text, "Load Base Picture");
  EXPECT_EQ(first.File.Filter, kBaseFilter);
  EXPECT_EQ(first.File.FilterIndex, 1);
  EXPECT_EQ(first.File.FileName, "/home/u/base.tga");
  // The record holds the properties as they stood before the answer, such as base.tga. An open
  // dialog with nothing set has filter index 1 and the options ofHideReadOnly and ofEnableSizing.
  EXPECT_EQ(first.File.Options, (TOpenOptions{TOpenOption::ofHideReadOnly, TOpenOption::ofEnableSizing}));
  const TShownDialog& saved = d.Shown()[2];
  EXPECT_EQ(saved.Kind, TDialogKind::dkSaveDialog);
  EXPECT_EQ(saved.Text, "Save Sclpted Prim");
  EXPECT_EQ(saved.File.FilterIndex, 2);
  EXPECT_EQ(saved.File.DefaultExt, "tga");
  EXPECT_EQ(saved.File.InitialDir, "/home/u");
  EXPECT_TRUE(saved.File.Options.Contains(TOpenOption::ofOverwritePrompt));
  EXPECT_EQ(d.PendingAnswers(), 0u);
}

TEST(Dialogs, StandardErrorBoxShowsTheMessage) {
  TScriptedDialogs d;
  TScopedDialogs scope(d);
  struct Case {
    const char* message;
    const char* shown;
  };
  // A full stop follows a last character that sorts after '.', as the standard box always did.
  const Case cases[] = {{"Invalid file signature", "Invalid file signature."},
                        {"Context not created.", "Context not created."},
                        {"Cannot open file \"/x/a.tga\". No such file", "Cannot open file \"/x/a.tga\". No such file."},
                        {"Stop!", "Stop!"},
                        {"Why?", "Why?."},
                        {"Size (3)", "Size (3)"},
                        {"Value 7", "Value 7."},
                        {"", ""}};
  // Worked cases: '!' is 33 and ')' is 41, both below '.' at 46, so no stop is added. '?' is 63
  // and '7' is 55, so each gets one. An empty message stays empty.
  for (const Case& c : cases) ShowException(EInvalidGraphic(c.message));
  ASSERT_EQ(d.Shown().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(d.Shown()[i].Text, cases[i].shown);
    EXPECT_EQ(d.Shown()[i].Type, TMsgDlgType::mtError);
    EXPECT_EQ(d.Shown()[i].Buttons, TMsgDlgButtons{TMsgDlgBtn::mbOK});
  }

  d.Clear();
  // EAbort never reaches the dialogs.
  ShowException(EAbort());
  EXPECT_TRUE(d.Shown().empty()) << "EAbort is silent";
}

TEST(Dialogs, GuardedHandlersShowEveryKindOfException) {
  TScriptedDialogs d;
  TScopedDialogs scope(d);
  // Each message gets a full stop as in the error box. A thrown int becomes "Unknown exception.",
  // and EAbort adds nothing.
  RunGuarded([] { throw EConvertError("'abc' is not a valid integer value"); });
  RunGuarded([] { throw std::runtime_error("low level"); });
  RunGuarded([] { throw 42; });
  RunGuarded([] { throw EAbort(); });
  // A failed allocation is the out-of-memory error, not the library's bare text.
  RunGuarded([] { throw std::bad_alloc(); });
  bool ran = false;
  // A handler that throws nothing still runs through RunGuarded.
  RunGuarded([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(d.Texts(), (std::vector<std::string>{"'abc' is not a valid integer value.", "low level.",
                                                 "Unknown exception.", "Out of memory."}));
  HandleException();  // outside a catch block: nothing to show, no crash
  EXPECT_EQ(d.Shown().size(), 4u);
}

TEST(Dialogs, ScopedOverridesNestAndUnwind) {
  TScriptedDialogs outer, inner;
  // The implementation in use before any scope, kept to check that both scopes unwind fully.
  IDialogs* original = &Dialogs();
  {
    TScopedDialogs a(outer);
    {
      // The inner scope sits on top of the outer one. Leaving it brings back outer, not the
      // original.
      TScopedDialogs b(inner);
      ShowMessage("inner");
    }
    ShowMessage("outer");
  }
  EXPECT_EQ(&Dialogs(), original);
  EXPECT_EQ(inner.Texts(), std::vector<std::string>{"inner"});
  EXPECT_EQ(outer.Texts(), std::vector<std::string>{"outer"});
}
