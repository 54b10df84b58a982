// The print settings of a product in a store, shared by the automatic registration and the change
// screen: the port selector over TipoPorta, the printer address typed on the on-screen keyboard
// and the cancel-print toggle.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "frame/ui/touch.h"

class QLabel;
namespace Ui {
class pnlImpressao;
}

// Port text to index: "LPT1".."LPT9" give 1..9, "COM1".."COM6" 10..15, anything else 0.
int GetText(const std::string& port);
// The port sent to the server for an index: its TipoPorta text, "0" for index 0 ("Nenhuma").
std::string PortaValor(int index);

// Its layout is Cli_vnd08507/pnlImpressao.ui; the screens' layouts hold it as
// "pnlImpressao" and attach it to the screen whose handler boundary runs its keys.
class TPrintSettings : public QWidget {
 public:
  explicit TPrintSettings(QWidget* parent = nullptr);
  ~TPrintSettings() override;
  // Connects the keys to their handlers, run through the screen's guarded boundary.
  void attach(TfrmTouch* screen);

  TTouchButton* tcbAntValTipoPorta = nullptr;
  QLabel* lblValTipoPorta = nullptr;
  TTouchButton* tcbPrxValTipoPorta = nullptr;
  QLabel* lblEndereco = nullptr;
  TTouchButton* tcbTeclado = nullptr;
  TTouchButton* tcbImpCan = nullptr;

  // Caption over the keys of the address keyboard.
  std::string KeyboardCaption;

  int Indice() const { return index_; }
  // Previous: 0 goes to 15; next: 15 goes to 0. The display then shows TipoPorta of the index.
  void AntPorta();
  void PrxPorta();
  // Left and Right arrows step the port; true (key swallowed) when the key was one of them.
  bool PortKey(int& key);
  // Index from a stored port (GetText), shown in the display.
  void MostraPorta(const std::string& port);
  bool PortaVazia() const;
  std::string Porta() const { return PortaValor(GetText(PortaMostrada())); }
  std::string PortaMostrada() const;

  std::string Endereco() const { return address_; }
  void setEndereco(const std::string& address);
  // The keyboard over the address shown: "@" clears it, an empty result keeps it.
  void Teclado();

  std::string ImpCan() const { return cancel_; }
  // "N" shows the clear picture; anything else is "S" with the checked one.
  void setImpCan(const std::string& flag);
  void TrocaImpCan();

 private:
  void MostraIndice();
  std::unique_ptr<Ui::pnlImpressao> ui_;
  int index_ = 0;
  std::string address_;
  std::string cancel_ = "N";
};
