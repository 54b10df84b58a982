// Bound and plain controls over a real client data set, with real focus moves offscreen.
#include <QCalendarWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <functional>

#include "frame/ui/consist.h"
#include "frame/ui/controls.h"
#include "uictl_fixture.h"

using Controls = UiFixture;

// The edit's text and the field's value stay apart until the focus leaves or the data set posts.
// Typing X puts the data set in dsEdit but changes only the edit. Each way of writing the pending
// text is then used once: leaving the edit gives CentroX, and Post with the focus still inside
// gives CentroXY.
TEST_F(Controls, BoundEditTypingStartsEditingAndPostsTheText) {
  auto* dbe = add<TDBEdit>();
  auto* other = add<TEdit>();
  dbe->bind(&dts, "NMFILIAL");
  showWindow();
  EXPECT_EQ(dbe->Text(), "Matriz");
  cds.Next();
  EXPECT_EQ(dbe->Text(), "Centro");  // follows the cursor

  focus(dbe);
  // Drops any selection and puts the cursor behind "Centro", so the typed X is appended instead of
  // replacing the text.
  dbe->end(false);
  QTest::keyClicks(dbe, "X");
  EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
  EXPECT_EQ(dbe->Text(), "CentroX");
  EXPECT_EQ(cds.FieldByName("NMFILIAL").AsString(), "Centro");  // written on leaving or posting
  focus(other);
  EXPECT_EQ(cds.FieldByName("NMFILIAL").AsString(), "CentroX");
  focus(dbe);
  QTest::keyClicks(dbe, "Y");
  cds.Post();  // the post asks the controls for pending text
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(cds.FieldByName("NMFILIAL").AsString(), "CentroXY");
  // Both writes to the field fall within one edit of one record, posted once, so the count is 1
  // and not 2.
  EXPECT_EQ(cds.ChangeCount(), 1);
}

// A bound edit stops at its field's width; a pasted text that would not fit is refused with a
// message and nothing of it inserted, never cut to what fits.
TEST_F(Controls, BoundEditStopsAtTheFieldsWidthAndRefusesAPasteThatDoesNotFit) {
  auto* dbe = add<TDBEdit>();
  dbe->bind(&dts, "NMFILIAL");  // 30 characters
  showWindow();
  focus(dbe);
  dbe->selectAll();
  // Five keys more than the field holds: the first 30 are taken and the rest ignored without a
  // message, unlike a paste, which is refused as a whole.
  QTest::keyClicks(dbe, QString(35, 'a'));
  EXPECT_EQ(dbe->Text(), std::string(30, 'a'));
  EXPECT_TRUE(dlg.messages().empty());
  // Drops the typed text, so the paste cases below start from the stored "Matriz" in dsBrowse.
  cds.Cancel();

  // Each way of pasting is a callable, so all of them go through the same checks of a refused and
  // an accepted paste.
  struct Case {
    const char* how;
    std::function<void()> paste;
  };
  const Case cases[] = {
      {"Ctrl+V", [&] { QTest::keyClick(dbe, Qt::Key_V, Qt::ControlModifier); }},
      {"Shift+Insert", [&] { QTest::keyClick(dbe, Qt::Key_Insert, Qt::ShiftModifier); }},
      {"context menu",
       [&] {
         // The lookup below needs the menu still open when sendEvent returns, so the edit has to
         // show its menu without waiting for it to close.
         QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), dbe->mapToGlobal(QPoint(5, 5)));
         QApplication::sendEvent(dbe, &ev);
         QMenu* menu = nullptr;
         for (QWidget* w : QApplication::topLevelWidgets())
           if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
         // An ASSERT returns only from this lambda, which is possible because the lambda returns
         // void. The checks after c.paste() still run and report what the failed paste left
         // behind.
         ASSERT_NE(menu, nullptr);
         QAction* paste = nullptr;
         // Matched by its beginning, because Qt can append a shortcut hint to the text of an
         // action.
         for (QAction* a : menu->actions())
           if (a->text().startsWith("&Paste")) paste = a;
         ASSERT_NE(paste, nullptr);
         paste->trigger();
         // Triggering an action from code does not close its menu. A menu left visible could be
         // found by the search of the next paste.
         menu->close();
         QApplication::processEvents();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    dlg.shown.clear();
    focus(dbe);
    dbe->end(false);  // "Matriz" + 25 would be 31
    QGuiApplication::clipboard()->setText(QString(25, 'b'));
    c.paste();
    // The message gives the length the whole text would have had, 6 + 25 = 31, not the length of
    // the pasted part. Comparing the full list also proves that it is shown just once.
    EXPECT_EQ(dlg.messages(),
              std::vector<std::string>{"O valor do campo 'NMFILIAL' passa de 30 caracteres: o texto tem 31."});
    EXPECT_EQ(dbe->Text(), "Matriz");
    // A refused paste must not start an edit, otherwise the user would be left with a record in
    // dsEdit and nothing changed in it.
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    // What fits is pasted.
    QGuiApplication::clipboard()->setText(QString(24, 'b'));
    // 6 + 24 is exactly 30, so this checks that the limit itself is still accepted.
    c.paste();
    EXPECT_EQ(dbe->Text(), "Matriz" + std::string(24, 'b'));
    cds.Cancel();
  }
}

// Three locks are tried one after the other: a read-only field, a source without AutoEdit and a
// BeforeEdit that aborts. Each must leave the text and the dsBrowse state alone, and each is
// lifted before the next, so a refusal can only come from the lock being tested.
TEST_F(Controls, BoundEditRefusesTypingWhenItMayNotEdit) {
  auto* dbe = add<TDBEdit>();
  dbe->bind(&dts, "NMFILIAL");
  showWindow();
  focus(dbe);

  cds.FieldByName("NMFILIAL").ReadOnly = true;
  dbe->bind(&dts, "NMFILIAL");  // re-read the state
  QTest::keyClicks(dbe, "X");
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(dbe->Text(), "Matriz");
  cds.FieldByName("NMFILIAL").ReadOnly = false;

  dts.AutoEdit = false;
  dbe->bind(&dts, "NMFILIAL");
  QTest::keyClicks(dbe, "X");
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(dbe->Text(), "Matriz");
  dts.AutoEdit = true;

  // This refusal shows up only when the edit is attempted, so unlike the two locks above it needs
  // no new bind. The key has to be dropped after the attempt fails.
  cds.BeforeEdit = [](TDataSet&) { Abort(); };  // a screen refusing the edit
  QTest::keyClicks(dbe, "X");
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(dbe->Text(), "Matriz");
  cds.BeforeEdit = nullptr;

  // With the data set closed there is no record to show, so the edit turns blank and read-only by
  // itself, without a new bind.
  cds.Close();
  EXPECT_TRUE(dbe->isReadOnly());
  EXPECT_EQ(dbe->Text(), "");
}

// Handlers can be set to nullptr and assigned again at any time. OnEnter stays attached throughout
// as a control: its count goes on to 2 while the other two stand still, which proves that the
// focus moves really took place.
TEST_F(Controls, DetachedHandlersDoNotFire) {
  auto* edt = add<TEdit>();
  auto* other = add<TEdit>();
  int changes = 0, exits = 0, enters = 0;
  auto onChange = [&](QObject* s) {
    EXPECT_EQ(s, edt);
    ++changes;
  };
  auto onExit = [&](QObject*) { ++exits; };
  edt->OnChange = onChange;
  edt->OnExit = onExit;
  edt->OnEnter = [&](QObject*) { ++enters; };
  showWindow();
  focus(other);
  // Showing the window and moving the focus may already have run the handlers, so the counts start
  // again here.
  changes = exits = enters = 0;

  // Setting the text from code counts as a change just as typing does.
  edt->SetText("a");
  focus(edt);
  focus(other);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(enters, 1);

  edt->OnChange = nullptr;
  edt->OnExit = nullptr;
  edt->SetText("b");
  focus(edt);
  focus(other);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(enters, 2);

  edt->OnChange = onChange;  // attached again
  edt->SetText("c");
  EXPECT_EQ(changes, 2);
}

// An error thrown by OnExit refuses the exit: its message is shown, the focus ends up on the edit
// being left, and the OnEnter of the edit aimed at does not run.
TEST_F(Controls, ExitRefusedKeepsTheFocus) {
  auto* med = add<TMaskEdit>();
  auto* next = add<TEdit>();
  int nextEntered = 0;
  next->OnEnter = [&](QObject*) { ++nextEntered; };
  med->OnExit = [&](QObject*) { MensErro("Filial nao cadastrada.", true); };
  showWindow();
  focus(med);

  focus(next);
  EXPECT_EQ(QApplication::focusWidget(), med);
  EXPECT_EQ(nextEntered, 0);
  // The whole list is compared, so a second message caused by moving the focus back would fail
  // here.
  EXPECT_EQ(dlg.messages(), std::vector<std::string>{"Filial nao cadastrada."});

  med->OnExit = [](QObject*) { throw std::runtime_error("falhou"); };  // any error keeps it too
  focus(next);
  EXPECT_EQ(QApplication::focusWidget(), med);
  EXPECT_EQ(dlg.messages().back(), "falhou");

  // With no handler left the same move succeeds. The count of 1 shows that neither of the refused
  // moves reached the other edit's OnEnter.
  med->OnExit = nullptr;
  focus(next);
  EXPECT_EQ(QApplication::focusWidget(), next);
  EXPECT_EQ(nextEntered, 1);
}

TEST_F(Controls, FieldFocusControlFocusesTheBoundControl) {
  auto* first = add<TEdit>();
  auto* dbe = add<TDBEdit>();
  dbe->bind(&dts, "CDFILIAL");
  showWindow();
  focus(first);
  cds.FieldByName("CDFILIAL").FocusControl();
  // Lets a focus change that was only queued take effect before it is checked.
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), dbe);
}

// A mask has three parts split by semicolons: the pattern, whether its literals are stored (1) or
// not (0), and the character shown for an open position. So "99/99;0;_" shows "1" as "1_/__" and
// stores "1" again. With 1 in the middle, the value 12345678000199 is stored with its dots, slash
// and dash, whether it came in with them or not. A backslash makes the next character a literal,
// and > turns letters into capitals.
TEST(EditMask, FormatsAndExtracts) {
  struct Case {
    const char* mask;
    const char* value;
    const char* display;
    const char* stored;
  };
  const Case cases[] = {
      {"9999;0; ", "12", "12  ", "12"},
      {"9999;0; ", "0001", "0001", "0001"},
      {"9999;0; ", "", "    ", ""},
      {"99.999.999/9999-99;0;_", "12345678000199", "12.345.678/0001-99", "12345678000199"},
      {"99.999.999/9999-99;1;_", "12.345.678/0001-99", "12.345.678/0001-99", "12.345.678/0001-99"},
      {"99.999.999/9999-99;1;_", "12345678000199", "12.345.678/0001-99", "12.345.678/0001-99"},
      {"99/99;0;_", "1", "1_/__", "1"},
      {">LL;0;_", "ab", "AB", "AB"},
      {"\\A99;1;_", "A12", "A12", "A12"},
      {"99999999999999999999;0; ", "0102", "0102                ", "0102"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    TEditMask m{QString::fromUtf8(c.mask)};
    // The displayed text itself goes back into extract, so each row is a round trip: the filler of
    // open positions has to disappear again, as "12  " becomes "12".
    QString shown = m.format(QString::fromUtf8(c.value));
    EXPECT_EQ(shown.toStdString(), c.display);
    EXPECT_EQ(m.extract(shown).toStdString(), c.stored);
  }
}

// Keys that do not suit the next position are skipped and typing goes on, so "1a2b3" gives "123";
// keys beyond the last position are dropped, so "123456" gives "1234". An empty mask restricts
// nothing.
TEST_F(Controls, MaskedEditRestrictsAndPadsTyping) {
  struct Case {
    const char* mask;
    const char* typed;
    const char* text;
  };
  const Case cases[] = {
      {"9999;0; ", "12", "12"},
      {"9999;0; ", "1a2b3", "123"},
      {"9999;0; ", "123456", "1234"},
      {"99.999;0;_", "12345", "12345"},
      {"99.999;1;_", "12345", "12.345"},
      {">LL;0;_", "a1b", "AB"},
      {"", "a1b", "a1b"},
  };
  auto* med = add<TMaskEdit>();
  showWindow();
  focus(med);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " <- " + c.typed);
    med->setEditMask(QString::fromUtf8(c.mask));
    // One edit serves all the masks, so the previous text is removed and the cursor put on the
    // first position; otherwise the keys would land in the middle of the new mask.
    med->Clear();
    med->home(false);
    QTest::keyClicks(med, c.typed);
    EXPECT_EQ(med->Text(), c.text);
  }
  med->setEditMask(QStringLiteral("9999;0; "));
  med->SetText("12");
  // The displayed text is padded to the width of the mask with its blank character, while Text()
  // in the cases above leaves the padding out.
  EXPECT_EQ(med->displayText().toStdString(), "12  ");
}

TEST_F(Controls, BoundEditUsesTheFieldMask) {
  // The mask belongs to the field and is set before bind, which is where the edit takes it over.
  cds.FieldByName("CDFILIAL").EditMask = "9999;0; ";
  auto* dbe = add<TDBEdit>();
  dbe->bind(&dts, "CDFILIAL");
  showWindow();
  focus(dbe);
  EXPECT_EQ(dbe->displayText().toStdString(), "0001");
  dbe->selectAll();
  // The digit replaces the selected "0001" and the x is refused by the mask. The Post that follows
  // stores "7" without the blanks that fill the other three positions.
  QTest::keyClicks(dbe, "7x");
  cds.Post();
  EXPECT_EQ(cds.FieldByName("CDFILIAL").AsString(), "7");
}

// A click writes the field at once, not on leaving as a text edit does, and it does so before
// OnClick runs. The box always shows the record: moving, cancelling and a refused click bring it
// back to what the field holds.
TEST_F(Controls, CheckBoxWritesItsValuePair) {
  auto* chb = add<TDBCheckBox>();
  chb->setValues("S", "N");
  chb->bind(&dts, "IDATIVO");
  std::vector<std::string> seenInClick;
  chb->OnClick = [&](QObject*) { seenInClick.push_back(cds.FieldByName("IDATIVO").AsString()); };
  showWindow();
  EXPECT_TRUE(chb->Checked());

  QTest::mouseClick(chb, Qt::LeftButton);
  EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
  EXPECT_FALSE(chb->Checked());
  EXPECT_EQ(cds.FieldByName("IDATIVO").AsString(), "N");
  EXPECT_EQ(seenInClick, std::vector<std::string>{"N"});  // handlers see the field written
  cds.Post();

  cds.Next();  // "N": the box follows the record
  EXPECT_FALSE(chb->Checked());
  // From "N" the click writes the other half of the pair, "S"; the Cancel then has to undo both
  // the field and the tick.
  QTest::mouseClick(chb, Qt::LeftButton);
  EXPECT_EQ(cds.FieldByName("IDATIVO").AsString(), "S");
  cds.Cancel();
  EXPECT_FALSE(chb->Checked());

  // Locks the whole data set without a new bind, so the check box must find this out at the moment
  // of the click.
  cds.ReadOnly = true;
  QTest::mouseClick(chb, Qt::LeftButton);
  EXPECT_FALSE(chb->Checked());
  EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
}

// Captions and stored values are two lists matched by position, so button 2, "Normal", stores "3",
// and a record holding "2" selects index 1.
TEST_F(Controls, RadioGroupWritesItemValues) {
  auto* rdg = add<TDBRadioGroup>();
  rdg->setItems({"Recebedor", "Coletor", "Normal"});
  rdg->setValues({"1", "2", "3"});
  rdg->bind(&dts, "IDTIPO");
  int clicks = 0;
  rdg->OnClick = [&](QObject*) { ++clicks; };
  showWindow();
  EXPECT_EQ(rdg->ItemIndex(), 0);

  QTest::mouseClick(rdg->button(2), Qt::LeftButton);
  EXPECT_EQ(rdg->ItemIndex(), 2);
  EXPECT_EQ(cds.FieldByName("IDTIPO").AsString(), "3");
  EXPECT_EQ(clicks, 1);
  cds.Post();
  cds.Next();
  EXPECT_EQ(rdg->ItemIndex(), 1);  // "2"

  // The field is locked while the group is already bound, so the refusal must come from the
  // field's state at the time of the click.
  cds.FieldByName("IDTIPO").ReadOnly = true;
  QTest::mouseClick(rdg->button(0), Qt::LeftButton);
  EXPECT_EQ(rdg->ItemIndex(), 1);
  // A radio button marks itself when clicked, before anyone can refuse. Looking at the button
  // besides ItemIndex proves that the mark was put back on the old choice.
  EXPECT_TRUE(rdg->button(1)->isChecked());
  EXPECT_EQ(cds.FieldByName("IDTIPO").AsString(), "2");
}

// The field stores codes while the box lists captions, and the field's two handlers translate
// between them. A selection goes caption, OnSetText, field, and the box then shows what OnGetText
// makes of the field, so a caption that OnSetText does not know falls back to the stored one.
TEST_F(Controls, ComboBoxGoesThroughDisplayAndEntryHandlers) {
  TField& tipo = cds.FieldByName("IDTIPO");
  tipo.OnGetText = [](TField& f, std::string& text, bool) {
    if (f.AsString() == "1") text = "Recebedor";
    else if (f.AsString() == "2") text = "Coletor";
  };
  tipo.OnSetText = [](TField& f, const std::string& text) {
    if (text == "Recebedor") f.setAsString("1");
    else if (text == "Coletor") f.setAsString("2");  // anything else leaves the field alone
  };
  auto* cbb = add<TDBComboBox>();
  cbb->setItems({"Recebedor", "Coletor", "Outro"});
  cbb->bind(&dts, "IDTIPO");
  showWindow();
  focus(cbb);
  EXPECT_EQ(cbb->Text(), "Recebedor");

  QTest::keyClick(cbb, Qt::Key_Down);
  EXPECT_EQ(cds.FieldByName("IDTIPO").AsString(), "2");
  EXPECT_EQ(cbb->Text(), "Coletor");
  QTest::keyClick(cbb, Qt::Key_Down);  // "Outro" has no code: field unchanged, shown again
  EXPECT_EQ(cds.FieldByName("IDTIPO").AsString(), "2");
  EXPECT_EQ(cbb->Text(), "Coletor");
  cds.Post();
  // OnGetText leaves "3" as it is, and as no item has that text the box selects nothing instead of
  // keeping the caption of the record before.
  cds.Last();  // "3": no caption matches
  EXPECT_EQ(cbb->ItemIndex(), -1);
}

// Leaving a number edit shows its value as stored ("600" becomes "600,00"); that is no change
// of the value, so OnChange (which screens use to start an edit) does not run for it. A value
// rounded on leaving ("1,239" shown "1,24") is a change and does.
TEST_F(Controls, NumberEditShownAgainOnLeavingIsNoChange) {
  auto* ned = add<TNumberEdit>();
  auto* next = add<TEdit>();
  showWindow();
  int changes = 0;
  ned->OnChange = [&](QObject*) { ++changes; };
  focus(ned);
  QTest::keyClicks(ned, "600");
  // One change for each key typed; the total must still be 3 after the text has been reformatted
  // on leaving.
  EXPECT_EQ(changes, 3);
  focus(next);
  EXPECT_EQ(ned->text().toStdString(), "600,00");
  EXPECT_EQ(changes, 3);
  focus(ned);
  ned->selectAll();
  QTest::keyClicks(ned, "1,239");
  // Forgets the changes made by typing, so that the 1 expected below is the rounding from 1,239 to
  // 1,24 alone.
  changes = 0;
  focus(next);
  EXPECT_EQ(ned->text().toStdString(), "1,24");
  EXPECT_EQ(changes, 1);
}

TEST_F(Controls, NumberDateAndSpinEdits) {
  auto* ned = add<TNumberEdit>();
  auto* dep = add<TDateEditPlus>();
  auto* spe = add<TSpinEdit>();
  ned->bind(&dts, "VRPERC");
  dep->bind(&dts, "DTINICIO");
  showWindow();
  EXPECT_DOUBLE_EQ(ned->Value(), 1.5);
  EXPECT_EQ(ned->Text(), "1,50");
  EXPECT_TRUE(dep->IsNull());

  focus(ned);
  ned->selectAll();
  // The letter is ignored and the comma is the decimal separator, so the keys give 12,25.
  QTest::keyClicks(ned, "12a,25");
  EXPECT_DOUBLE_EQ(ned->Value(), 12.25);
  cds.Post();
  EXPECT_DOUBLE_EQ(cds.FieldByName("VRPERC").AsFloat(), 12.25);

  cds.Edit();
  // Here the field is changed from code and the date edit follows, the opposite direction to
  // typing. The Cancel below must bring back the null as well.
  cds.FieldByName("DTINICIO").setAsDateTime(DateTime::fromParts(2026, 3, 1));
  ASSERT_TRUE(dep->Date().has_value());
  EXPECT_EQ(dep->Date()->toDateIso(), "2026-03-01");
  cds.Cancel();
  EXPECT_TRUE(dep->IsNull());

  std::vector<QString> names;
  for (auto* l : dep->calendarWidget()->findChildren<QLabel*>())
    if (l->objectName().startsWith(QStringLiteral("weekday"))) names.push_back(l->text());
  EXPECT_EQ(names, (std::vector<QString>{"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"}));
  EXPECT_EQ(dep->calendarWidget()->firstDayOfWeek(), Qt::Sunday);

  int changes = 0;
  // The range is set before the handler is attached, so a value adjusted to the range cannot be
  // counted as a change.
  spe->setRange(1, 31);
  spe->OnChange = [&](QObject*) { ++changes; };
  spe->SetText("15");
  // A text that is no number is ignored: the value stays 15 and OnChange does not run.
  spe->SetText("abc");
  EXPECT_EQ(spe->Value(), 15);
  EXPECT_EQ(changes, 1);
}

// The buttons follow the position of the cursor: on the first record there is nothing before it,
// on the last nothing after it, so the matching buttons are disabled.
TEST_F(Controls, TextLabelAndNavigatorFollowTheDataSet) {
  auto* lbl = add<TDBText>();
  auto* nav = add<TDBNavigator>();
  lbl->bind(&dts, "NMFILIAL");
  nav->bind(&dts);
  showWindow();
  EXPECT_EQ(lbl->text(), "Matriz");
  EXPECT_FALSE(nav->button(nbPrior)->isEnabled());
  EXPECT_TRUE(nav->button(nbNext)->isEnabled());
  EXPECT_FALSE(nav->button(nbInsert)->isVisible());

  QTest::mouseClick(nav->button(nbLast), Qt::LeftButton);
  EXPECT_EQ(cds.RecNo(), 3);
  EXPECT_EQ(lbl->text(), "Norte");
  EXPECT_FALSE(nav->button(nbNext)->isEnabled());
  EXPECT_TRUE(nav->button(nbFirst)->isEnabled());

  // On the last record the data set itself allows this button, so its being disabled comes from
  // the call alone. Allowing it again gives it back the state that the position calls for.
  nav->setButtonEnabled(nbFirst, false);
  EXPECT_FALSE(nav->button(nbFirst)->isEnabled());
  nav->setButtonEnabled(nbFirst, true);
  EXPECT_TRUE(nav->button(nbFirst)->isEnabled());
}

// The controls carry the names of their source and field as properties, and bindControls turns
// them into real bindings by asking the lookup it is given. The lookup answers nullptr for a name
// it does not know, and bindControls reports that by throwing instead of leaving the control
// unbound.
TEST_F(Controls, BindControlsResolvesLayoutProperties) {
  auto* dbe = add<TDBEdit>();
  dbe->setProperty("dataSource", "dtsFilial");
  dbe->setProperty("dataField", "NMFILIAL");
  auto* nav = add<TDBNavigator>();
  nav->setProperty("dataSource", "dtsFilial");
  auto lookup = [&](const std::string& name) -> TDataSource* { return name == dts.Name() ? &dts : nullptr; };
  bindControls(window.get(), lookup);
  EXPECT_EQ(dbe->DataSource(), &dts);
  EXPECT_EQ(dbe->Text(), "Matriz");
  EXPECT_EQ(nav->DataSource(), &dts);

  dbe->setProperty("dataSource", "dtsNada");
  EXPECT_THROW(bindControls(window.get(), lookup), std::invalid_argument);
}

// The controls belong to the window and can live longer than a source. When the source goes, the
// edit has to forget it, so that DataSource() becomes nullptr and the later destruction of the
// edit does not reach into freed memory.
TEST_F(Controls, ControlsOutliveTheirDataSource) {
  auto source = std::make_unique<TDataSource>(&cds);
  auto* dbe = add<TDBEdit>();
  dbe->bind(source.get(), "NMFILIAL");
  source.reset();  // screens destroy members before their child widgets
  EXPECT_EQ(dbe->DataSource(), nullptr);
  window.reset();  // must not touch the freed source
}

// Focus moves, key presses and clicks come from Qt's event loop; when they show a field's value
// the screen's display handler runs, and an error there is shown, never thrown into Qt, and
// leaves the control working.
TEST_F(Controls, DisplayHandlerErrorsFromQtEventsAreShownAndTheControlKeepsWorking) {
  auto* other = add<TEdit>();
  auto* dbe = add<TDBEdit>();
  auto* chb = add<TDBCheckBox>();
  dbe->bind(&dts, "NMFILIAL");
  chb->setValues("S", "N");
  chb->bind(&dts, "IDATIVO");
  bool fail = false;
  // The handler fails only when asked for the edit text (display is false), so showing the window
  // works and the error first comes up when the edit is entered.
  cds.FieldByName("NMFILIAL").OnGetText = [&](TField&, std::string&, bool display) {
    if (fail && !display) throw std::runtime_error("texto de edicao invalido");
  };
  showWindow();
  focus(other);

  fail = true;
  EXPECT_NO_THROW(focus(dbe));  // entering shows the edit text
  EXPECT_EQ(dlg.messages(), std::vector<std::string>{"texto de edicao invalido"});
  fail = false;
  // The edit must still hold "Matriz" after the failed entry: the X appended here and the Post
  // give "MatrizX".
  dbe->end(false);
  QTest::keyClicks(dbe, "X");
  cds.Post();
  EXPECT_EQ(cds.FieldByName("NMFILIAL").AsString(), "MatrizX");

  cds.FieldByName("NMFILIAL").OnGetText = nullptr;
  cds.FieldByName("IDATIVO").OnGetText = [&](TField&, std::string&, bool) {
    if (fail) throw std::runtime_error("opcao invalida");
  };
  dlg.shown.clear();
  fail = true;
  EXPECT_NO_THROW(chb->click());  // a click starts editing and shows the field again
  EXPECT_FALSE(dlg.messages().empty());
  // The field may be shown more than once during a click, so the number of messages is left open
  // and only their text is checked.
  for (const auto& m : dlg.messages()) EXPECT_EQ(m, "opcao invalida");
  fail = false;
  // The failed click must not count as a toggle. From "S" this one click has to give "N"; had the
  // first one gone through, this would have returned the field to "S".
  chb->click();
  EXPECT_EQ(cds.FieldByName("IDATIVO").AsString(), "N");
  EXPECT_FALSE(chb->isChecked());
}

// The number edit through typed texts: what it shows after leaving is what it stores, rounded to
// its decimals; a text that is not a number is refused with the focus kept, bound and unbound.
TEST_F(Controls, NumberEditShowsWhatItStoresAndRefusesNonNumbers) {
  // The comma separates decimals and a dot can only separate thousands, in complete groups of
  // three. So "1.234" is 1234 even with three decimals, "1.2" is refused for its short group, and
  // "1234.567,8" for the four digits before the dot. Halves round up, as 1,235 to 1,24, and a
  // negative number that rounds to zero loses its sign, as "-0,0001" shown "0,000".
  struct Case {
    const char* typed;
    int decimals;
    const char* shown;  // nullptr: refused
    std::optional<double> stored;
  } cases[] = {
      {"1.234,56", 2, "1.234,56", 1234.56},
      {"1234,56", 2, "1.234,56", 1234.56},
      {"1,239", 2, "1,24", 1.24},
      {"1,235", 2, "1,24", 1.24},
      {"0,005", 2, "0,01", 0.01},
      {"9,999", 2, "10,00", 10.0},
      {"-2,5", 2, "-2,50", -2.5},
      {",5", 2, "0,50", 0.5},
      {"12", 0, "12", 12.0},
      {"12,5", 0, "13", 13.0},
      {"1.234.567", 0, "1.234.567", 1234567.0},
      {"1.234", 3, "1.234,000", 1234.0},
      {"3,14159", 3, "3,142", 3.142},
      {"-0,0001", 3, "0,000", 0.0},
      {"", 2, "", std::nullopt},
      {"1.2", 2, nullptr, {}},
      {"1,2,3", 2, nullptr, {}},
      {"12-", 2, nullptr, {}},
      {"-", 2, nullptr, {}},
      {",", 2, nullptr, {}},
      {"1.23,4", 3, nullptr, {}},
      {"1234.567,8", 2, nullptr, {}},
  };
  auto* ned = add<TNumberEdit>();
  auto* next = add<TEdit>();
  auto* bound = add<TNumberEdit>();
  bound->bind(&dts, "VRPERC");
  showWindow();
  for (const Case& c : cases) {
    for (TNumberEdit* e : {ned, bound}) {
      const bool isBound = e == bound;
      SCOPED_TRACE(std::string(c.typed) + " / " + std::to_string(c.decimals) + (isBound ? " bound" : " unbound"));
      cds.First();
      e->setDecimals(c.decimals);
      // The unbound edit starts from a value that is not empty, so the case with no text proves
      // that clearing works.
      if (!isBound) e->setValue(7);
      if (isBound) {  // each case starts from 1,5 stored
        cds.Edit();
        cds.FieldByName("VRPERC").setAsFloat(1.5);
        cds.Post();
      }
      focus(e);
      e->selectAll();
      QTest::keyClick(e, Qt::Key_Delete);
      QTest::keyClicks(e, c.typed);
      // The messages pile up over the whole table, so each case looks only at how many were added
      // since this point.
      const std::size_t messagesBefore = dlg.messages().size();
      focus(next);
      if (c.shown) {
        EXPECT_EQ(QApplication::focusWidget(), next);
        EXPECT_EQ(dlg.messages().size(), messagesBefore);
        EXPECT_EQ(e->text().toStdString(), c.shown);
        EXPECT_EQ(e->IsEmpty(), !c.stored.has_value());
        if (c.stored) {
          EXPECT_DOUBLE_EQ(e->Value(), *c.stored);
        }
        if (isBound) {
          TField& f = cds.FieldByName("VRPERC");
          EXPECT_EQ(f.IsNull(), !c.stored.has_value());
          if (c.stored) {
            EXPECT_DOUBLE_EQ(f.AsFloat(), *c.stored);
          }
          // The shown text is the stored value shown again.
          cds.Post();
          // Posting makes the edit show the field again. An unchanged text proves that what was
          // shown on leaving is the stored, rounded value and not the typed text.
          EXPECT_EQ(e->text().toStdString(), c.shown);
        }
      } else {
        EXPECT_EQ(QApplication::focusWidget(), e);  // refused: the focus stays
        ASSERT_EQ(dlg.messages().size(), messagesBefore + 1);
        EXPECT_EQ(dlg.messages().back(), "\"" + std::string(c.typed) + "\" não é um número válido.");
        EXPECT_EQ(e->text().toStdString(), c.typed);  // nothing typed is thrown away
        EXPECT_FALSE(e->IsValid());
        EXPECT_THROW(e->Value(), std::invalid_argument);  // never taken as 0
        if (isBound) {
          EXPECT_DOUBLE_EQ(cds.FieldByName("VRPERC").AsFloat(), 1.5);  // never turned into null
          EXPECT_ANY_THROW(cds.Post());                                // nor posted
          EXPECT_DOUBLE_EQ(cds.FieldByName("VRPERC").AsFloat(), 1.5);
        }
      }
      // After a refusal the edit still holds the bad text and would refuse every exit. Cancel
      // gives the bound edit its field's value again, and setValue does the same for the unbound
      // one.
      if (cds.State() != TDataSetState::dsBrowse) cds.Cancel();
      if (!isBound) e->setValue(7);
      focus(next);
      // Stops the whole test if the focus is stuck, since the later cases would start from the
      // wrong control and fail for no reason of their own.
      ASSERT_EQ(QApplication::focusWidget(), next);
    }
  }
}

TEST_F(Controls, SpinEditHoldsNullUntilTheUserEntersANumber) {
  // This test has a data set of its own with a null integer in its first record. It and its source
  // are locals, so they are destroyed before the fixture's window with the spin edits, which
  // relies on controls outliving their source.
  TClientDataSet ds("cdsDias");
  DataPacket p;
  p.fields = {{"CDFILIAL", FieldType::String, 4}, {"NRDIAS", FieldType::Integer, 0}};
  p.rows = {{"0001", Variant()}, {"0002", 12}};
  ds.setData(p);
  TDataSource src(&ds, "dtsDias");
  auto* spe = add<TSpinEdit>();
  auto* plain = add<TSpinEdit>();
  auto* next = add<TEdit>();
  spe->setRange(1, 31);
  plain->setRange(1, 31);
  spe->bind(&src, "NRDIAS");
  showWindow();
  // Null shows blank, not the minimum; leaving and posting leave it null.
  EXPECT_TRUE(spe->IsEmpty());
  EXPECT_EQ(spe->text(), "");
  EXPECT_EQ(spe->Text(), "");
  // Only passing through a blank edit must not write the minimum of the range into the field.
  focus(spe);
  focus(next);
  EXPECT_EQ(spe->text(), "");
  ds.Edit();
  // Changes another field, so the record really is posted while the spin edit stands on a null.
  ds.FieldByName("CDFILIAL").setAsString("0009");
  ds.Post();
  EXPECT_TRUE(ds.FieldByName("NRDIAS").IsNull());
  // A record with a value shows it; back on the null one, blank again.
  ds.Next();
  EXPECT_EQ(spe->text(), "12");
  EXPECT_FALSE(spe->IsEmpty());
  ds.First();
  EXPECT_EQ(spe->text(), "");
  // Typing a number stores it.
  focus(spe);
  QTest::keyClicks(spe, "5");
  focus(next);
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  EXPECT_EQ(ds.FieldByName("NRDIAS").AsInteger(), 5);
  ds.Post();
  // Clearing the text starts the edit and stores null.
  focus(spe);
  spe->selectAll();
  QTest::keyClick(spe, Qt::Key_Delete);
  // The edit starts as soon as the text is deleted, though a blank text is no number; without
  // that, leaving could not store the null.
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  focus(next);
  EXPECT_TRUE(ds.FieldByName("NRDIAS").IsNull());
  EXPECT_EQ(spe->text(), "");
  ds.Post();
  EXPECT_TRUE(ds.FieldByName("NRDIAS").IsNull());
  // An arrow step out of blank lands on the minimum.
  focus(spe);
  // A step writes at once: the field is checked before the focus leaves the edit.
  QTest::keyClick(spe, Qt::Key_Up);
  EXPECT_EQ(ds.FieldByName("NRDIAS").AsInteger(), 1);
  EXPECT_EQ(spe->text(), "1");
  ds.Cancel();
  // Unbound: SetText("") empties, a number fills, other texts are ignored.
  int changes = 0;
  plain->OnChange = [&](QObject*) { ++changes; };
  plain->SetText("");
  EXPECT_TRUE(plain->IsEmpty());
  EXPECT_EQ(plain->Text(), "");
  plain->SetText("20");
  EXPECT_EQ(plain->Text(), "20");
  plain->SetText("abc");
  EXPECT_EQ(plain->Text(), "20");
  // The two changes are the emptying and the 20; the ignored "abc" does not count.
  EXPECT_EQ(changes, 2);
}

// Dates typed as digits, with and without separators; impossible dates refused with the focus
// kept; clearing stores null. Bound and unbound.
TEST_F(Controls, DateEditTakesTypedDatesRefusesImpossibleOnesAndClears) {
  // Dates are read day first, so "1/3/2026" is 1 March. 29 February passes in 2024 and is refused
  // in 2023. The message quotes the text as the edit shows it, so digits typed as "31022024" come
  // back with slashes, and "3102" is reported as the unfinished "31/02".
  struct Case {
    const char* typed;    // "" = Ctrl+A, Delete
    const char* stored;   // ISO date, "" = null, nullptr = refused
    const char* message;  // when refused
  } cases[] = {
      {"15032026", "2026-03-15", nullptr},
      {"1/3/2026", "2026-03-01", nullptr},
      {"31/12/1999", "1999-12-31", nullptr},
      {"29022024", "2024-02-29", nullptr},
      {"", "", nullptr},
      {"31022024", nullptr, "\"31/02/2024\" não é uma data válida."},
      {"29022023", nullptr, "\"29/02/2023\" não é uma data válida."},
      {"3102", nullptr, "\"31/02\" não é uma data válida."},
      {"00/01/2026", nullptr, "\"00/01/2026\" não é uma data válida."},
      {"1/13/2026", nullptr, "\"1/13/2026\" não é uma data válida."},
      // The empty date's own value is no date a user can type; the day after it is.
      {"01011900", nullptr, "\"01/01/1900\" não é uma data válida."},
      {"1/1/1900", nullptr, "\"1/1/1900\" não é uma data válida."},
      {"02011900", "1900-01-02", nullptr},
  };
  auto* dep = add<TDateEditPlus>();
  auto* bound = add<TDateEditPlus>();
  auto* next = add<TEdit>();
  bound->bind(&dts, "DTINICIO");
  showWindow();
  // A known date that no case types: after a refusal it must still be there, and after clearing it
  // must be gone.
  const DateTime start = DateTime::fromParts(2020, 5, 10);
  for (const Case& c : cases) {
    for (TDateEditPlus* e : {dep, bound}) {
      const bool isBound = e == bound;
      SCOPED_TRACE(std::string(c.typed) + (isBound ? " bound" : " unbound"));
      if (isBound) {
        cds.Edit();
        cds.FieldByName("DTINICIO").setAsDateTime(start);
        // Back to dsBrowse, so that the dsEdit checked after typing can only come from the keys.
        cds.Post();
        ASSERT_EQ(cds.State(), TDataSetState::dsBrowse);
      } else {
        e->setDate(start);
      }
      focus(e);
      if (*c.typed) {
        QTest::keyClicks(e, c.typed);
      } else {
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Delete);
      }
      if (isBound) {
        EXPECT_EQ(cds.State(), TDataSetState::dsEdit);  // typing or clearing starts the edit
      }
      const std::size_t before = dlg.messages().size();
      focus(next);
      // A null pointer means refused and an empty text means stored as null, so the pointer is
      // tested here and its first character further down.
      if (c.stored) {
        EXPECT_EQ(QApplication::focusWidget(), next);
        EXPECT_EQ(dlg.messages().size(), before);
        const auto d = e->Date();
        EXPECT_EQ(d ? d->toDateIso() : std::string(), c.stored);
        EXPECT_EQ(e->IsNull(), !*c.stored);
        if (isBound) {
          TField& f = cds.FieldByName("DTINICIO");
          EXPECT_EQ(f.IsNull() ? std::string() : f.AsDateTime().toDateIso(), c.stored);
          cds.Post();
        }
        if (*c.stored) {
          // The shown text always has two-digit days and months, so "1/3/2026" must end up as
          // "01/03/2026". The expected text is built from the ISO date for that reason.
          EXPECT_EQ(e->text().toStdString(),
                    QDate::fromString(c.stored, Qt::ISODate).toString("dd/MM/yyyy").toStdString());
        } else EXPECT_EQ(e->text().trimmed().toStdString(), "");
      } else {
        EXPECT_EQ(QApplication::focusWidget(), e);
        ASSERT_EQ(dlg.messages().size(), before + 1);
        EXPECT_EQ(dlg.messages().back(), c.message);
        EXPECT_THROW(e->Date(), std::invalid_argument);
        if (isBound) {
          EXPECT_EQ(cds.FieldByName("DTINICIO").AsDateTime().toDateIso(), "2020-05-10");
          EXPECT_ANY_THROW(cds.Post());  // nor posted by the toolbar
          // Cancel drops the typed text along with the edit, and the date edit shows the stored
          // date again. Escape does this job for the unbound edit below.
          cds.Cancel();
          EXPECT_EQ(bound->Date()->toDateIso(), "2020-05-10");
        } else {
          QTest::keyClick(e, Qt::Key_Escape);  // gives the typed text up
          EXPECT_EQ(e->Date()->toDateIso(), "2020-05-10");
        }
      }
      // After a refused case this move succeeds only if the impossible text is really gone;
      // otherwise the exit would be refused again.
      focus(next);
      ASSERT_EQ(QApplication::focusWidget(), next);
    }
  }
}

// A cursor at the end would scroll a long text so that only its tail shows, which a user who
// cannot move in the edit could not undo. Locked edits therefore keep the cursor at position 0,
// while an edit open for typing keeps it at the end.
TEST_F(Controls, ReadOnlyAndDisabledEditsShowTheStartOfALongText) {
  const std::string name = "Arroz Branco Sabor do Campo Tipo 1 Pacote 1kg";
  auto* disabled = add<TEdit>();
  auto* readOnly = add<TEdit>();
  auto* bound = add<TDBEdit>();
  auto* normal = add<TEdit>();
  for (TEdit* e : {disabled, readOnly, normal}) e->setFixedWidth(120);
  bound->setFixedWidth(120);
  disabled->setEnabled(false);
  readOnly->setReadOnly(true);
  showWindow();
  focus(normal);
  cds.Edit();
  // Cut to the 30 characters that the field holds.
  cds.FieldByName("NMFILIAL").setAsString(name.substr(0, 30));
  cds.Post();
  // Locking the field comes first and bind after it, because bind re-reads whether the edit may be
  // changed.
  cds.FieldByName("NMFILIAL").ReadOnly = true;
  bound->bind(&dts, "NMFILIAL");
  for (TEdit* e : {disabled, readOnly}) {
    e->SetText(name);
    EXPECT_EQ(e->cursorPosition(), 0) << "SetText";
    e->setText(QString::fromStdString(name));  // the plain Qt call too
    EXPECT_EQ(e->cursorPosition(), 0) << "setText";
  }
  EXPECT_EQ(bound->cursorPosition(), 0);
  EXPECT_TRUE(bound->isReadOnly());
  // An edit that is locked after it was filled turns back to the start as well.
  normal->SetText(name);
  EXPECT_EQ(normal->cursorPosition(), int(name.size()));  // the user types at the end
  // Takes the focus away first, so that the cursor going back to 0 is the effect of disabling the
  // edit and not of losing the focus.
  focus(readOnly);
  normal->setEnabled(false);
  EXPECT_EQ(normal->cursorPosition(), 0);
}

TEST_F(Controls, TypingAfterAClickIntoAnEmptyMaskedEditStartsAtItsFirstPosition) {
  auto* med = add<TMaskEdit>();
  med->setEditMask(std::string("99.99.999.9999;0; "));
  med->setFixedWidth(200);
  showWindow();
  // Clicks near the right border, far beyond the first position. If the cursor stayed there, the
  // digits would fill the last positions of the mask or find no room.
  QTest::mouseClick(med, Qt::LeftButton, {}, QPoint(med->width() - 10, med->height() / 2));
  QTest::keyClicks(med, "0101");
  EXPECT_EQ(med->Text(), "0101");
}

TEST_F(Controls, AnEmptyDateOpensItsCalendarOnTheCurrentMonth) {
  auto* dep = add<TDateEditPlus>();
  showWindow();
  ASSERT_TRUE(dep->IsNull());
  QCalendarWidget* cal = dep->calendarWidget();
  focus(dep);
  // A few pixels from the right border lies the arrow that opens the calendar.
  QTest::mouseClick(dep, Qt::LeftButton, {}, QPoint(dep->width() - 6, dep->height() / 2));
  QTest::qWait(50);
  ASSERT_TRUE(cal->isVisible());
  // An empty date is held as 01/01/1900 inside the edit, so without special care the calendar
  // would open in January 1900.
  EXPECT_EQ(cal->yearShown(), QDate::currentDate().year());
  EXPECT_EQ(cal->monthShown(), QDate::currentDate().month());
  QTest::keyClick(cal, Qt::Key_Escape);
  EXPECT_TRUE(dep->IsNull());  // looking at the calendar picks nothing
}

TEST_F(Controls, CalendarWeekdayNamesAreReadable) {
  auto* dep = add<TDateEditPlus>();
  dep->setFixedWidth(110);  // a date edit is narrow; its calendar must not be
  showWindow();
  dep->setDate(DateTime::fromParts(2026, 3, 1));
  QCalendarWidget* cal = dep->calendarWidget();
  // Open the popup as a click on the arrow does.
  focus(dep);
  QTest::mouseClick(dep, Qt::LeftButton, {}, QPoint(dep->width() - 6, dep->height() / 2));
  QTest::qWait(50);
  ASSERT_TRUE(cal->isVisible());
  std::vector<QLabel*> labels;
  for (auto* l : cal->findChildren<QLabel*>())
    if (l->objectName().startsWith(QStringLiteral("weekday"))) labels.push_back(l);
  // Has to stop here on a wrong number, because the loop below uses the position of each label as
  // an index into WeekdayNames().
  ASSERT_EQ(labels.size(), 7u);
  // findChildren does not promise the order on the screen. Sorted from left to right, the labels
  // are compared by where the user sees them, and each one's left neighbour is the one before it.
  std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
  for (std::size_t i = 0; i < labels.size(); ++i) {
    QLabel* l = labels[i];
    SCOPED_TRACE(l->text().toStdString());
    EXPECT_EQ(l->text(), TDateEditPlus::WeekdayNames()[i]);                // Sunday first
    EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text()));  // the whole name fits
    if (i > 0) {
      EXPECT_GE(l->x(), labels[i - 1]->x() + labels[i - 1]->width());  // no overlap
    }
  }
  QTest::keyClick(cal, Qt::Key_Escape);
}

// Tab and Shift+Tab leave a date edit from any of its parts, typed or not; an impossible date
// is refused by Tab as by any other way out; Ctrl+A selects the whole text.
TEST_F(Controls, TabLeavesADateEditCtrlASelectsItAndTabRefusesAnImpossibleDate) {
  // Qt's tab order follows the order of creation, so these three lines decide where Tab and
  // Shift+Tab lead.
  auto* before = add<TEdit>();
  auto* dep = add<TDateEditPlus>();
  auto* after = add<TEdit>();
  // The date edit does not offer its selection itself, so it is read from the line edit inside it.
  QLineEdit* line = dep->findChild<QLineEdit*>();
  showWindow();
  struct Case {
    const char* typed;  // before the key; "" = the stored date untouched
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QWidget* lands;
  } cases[] = {
      {"", Qt::Key_Tab, Qt::NoModifier, after},         {"", Qt::Key_Backtab, Qt::ShiftModifier, before},
      {"15032026", Qt::Key_Tab, Qt::NoModifier, after}, {"15032026", Qt::Key_Backtab, Qt::ShiftModifier, before},
      {"31022024", Qt::Key_Tab, Qt::NoModifier, dep},   {"31022024", Qt::Key_Backtab, Qt::ShiftModifier, dep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.key == Qt::Key_Tab ? " Tab" : " Shift+Tab"));
    dep->setDate(DateTime::fromParts(2020, 5, 10));
    focus(dep);
    ASSERT_EQ(QApplication::focusWidget(), dep);
    QTest::keyClick(dep, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(line->selectedText(), QString("10/05/2020"));
    if (*c.typed) {
      QTest::keyClicks(dep, c.typed);
      QTest::keyClick(dep, Qt::Key_A, Qt::ControlModifier);
      EXPECT_EQ(line->selectedText(), line->text());
      // The comparison above would also hold for two empty texts; this rules that out.
      EXPECT_FALSE(line->selectedText().isEmpty());
    }
    const std::size_t shown = dlg.messages().size();
    // The key goes to whichever widget has the focus, as a real key press would.
    QTest::keyClick(QApplication::focusWidget(), c.key, c.mods);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), c.lands);
    if (c.lands == dep) {
      ASSERT_EQ(dlg.messages().size(), shown + 1);
      EXPECT_EQ(dlg.messages().back(), "\"31/02/2024\" não é uma data válida.");
      // Gives the impossible text up, so that the next case can set its date and is not held back
      // by this refusal.
      QTest::keyClick(dep, Qt::Key_Escape);
    } else {
      EXPECT_EQ(dlg.messages().size(), shown);
    }
  }
  // After a refusal Ctrl+A and a new date replace the typed text, on an empty edit as well.
  for (bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty" : "dated");
    if (empty) dep->Clear();
    else dep->setDate(DateTime::fromParts(2020, 5, 10));
    focus(dep);
    QTest::keyClicks(dep, "31022024");
    QTest::keyClick(dep, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dep);
    // With the whole refused text selected, the new digits replace all of it and not just one part
    // of the date, so 01122026 is read as 1 December 2026 and Tab is let through.
    QTest::keyClick(dep, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(line->selectedText(), line->text());
    QTest::keyClicks(dep, "01122026");
    QTest::keyClick(dep, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    ASSERT_TRUE(dep->Date().has_value());
    EXPECT_EQ(dep->Date()->toDateIso(), "2026-12-01");
  }
}
