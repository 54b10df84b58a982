// Search dialogs of the screens, all through the dialog service.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "frame/data/dataset.h"
#include "frame/ui/dialogs.h"

class QWidget;

// What `screen` calls each field of a data set, by field name: a grid column's title, a bound
// check box's or group's caption, or the label beside the control that edits it (the caption
// without its "&" and trailing ":"). Fields the screen names nowhere are not in it.
std::map<std::string, std::string> ScreenFieldTitles(QWidget* screen, const TDataSet& ds);

// Find dialog over a data set: its fields under the titles `screen` shows for them (a grid
// column's title, a check box's or group's caption, the label beside the edit; else the field's
// DisplayLabel, else its name). With "Parte do conteúdo" it moves to the first record whose
// value holds the text anywhere, as stored or as shown; without, to the first whose whole value
// is the text (letter case ignored both ways). True when found; "Registro não encontrado." is
// shown otherwise. False without a message when cancelled.
bool Procura(TDataSet& dataSet, QWidget* screen = nullptr);

// Pick one row of the source's data set (its visible fields as columns). True when picked;
// the data set is then on that row. Empty data set: false, no dialog. `flags` is accepted for
// the callers' sake and has no effect.
bool Pesquisar_Plus(TDataSource& source, const std::string& title, unsigned flags = 0);

// Pick several rows keyed by keyField. On confirm, result := the key list (see
// MontaListaChaves) and true; cancelled: result unchanged, false. The dialog starts with the
// rows whose key is in `marked` marked (none by default); `flag` is accepted for the callers'
// sake and has no effect.
bool PesquisaLista(TDataSource& source, const std::string& keyField, const std::string& title, bool flag,
                   std::string& result, const std::vector<std::string>& marked = {});

// Key list text: one leading "," then every key followed by "," (",001,003,"); "" for none.
// Every key is enclosed by separators, so a containment test (INSTR/strpos) of a fixed-width
// code, or of "," + code + ",", cannot match across two keys. Keys must not contain ",".
std::string MontaListaChaves(const std::vector<std::string>& keys);
std::vector<std::string> LeListaChaves(const std::string& list);

// Touch search: pick a row of a client data set in touch size. `image` is the background
// picture, `prompt` the text shown above the list (also the title); columns empty = visible
// fields. True when picked (the data set is on that row); empty data set: false, no dialog.
bool Pesquisa(TClientDataSet& dataSet, const std::string& image, const std::string& prompt,
              const std::string& option = {}, const std::vector<PickColumn>& columns = {});
