// TRouteForm: the page behind the "Ping/Route" tab, which pings a host,
// traces the route to it and looks names and addresses up.
//
// Results go to one four-column grid, RouteGrid, whose header row (the
// table's horizontal header) and rows change with the last action. Its data
// rows are 99 at rest and grow to hold every row of a long ping or route.
// Every engine call goes through the binding with a TError of the handler;
// the calls that wait on the network run through EngineWait, so the window
// keeps painting (the count-down and each finished row show as they happen)
// while taking no input.
//
// Thread safety: user-interface thread only.
#ifndef QUORVEL_APP_ROUTE_ROUTE_FORM_H_
#define QUORVEL_APP_ROUTE_ROUTE_FORM_H_

#include <QWidget>
#include <initializer_list>

class QCheckBox;
class TError;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

class TRouteForm : public QWidget {
  Q_OBJECT

 public:
  // The placeholder host of URL.
  static constexpr char kDefaultHost[] = "localhost";
  // Data rows of the grid at rest.
  static constexpr int kDataRows = 99;

  explicit TRouteForm(QWidget* parent = nullptr);

 protected:
  // Clicks into URL and IP, and the key filter of NumberOfIterations.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void BitBtn1Click();
  void butRouteClick();
  void URLClick();
  void IPClick();
  void butGetIPAddressClick();
  void butGetDomainNameClick();
  void chkStopAfterClick();

 private:
  // True for the keys the iteration box takes: Enter, Backspace and the
  // digits 0 to 9. Keys that type no character (arrows, Delete) pass too;
  // Tab, Shift+Tab and shortcuts never reach the rule, and pasted text
  // passes it character by character.
  static bool NumberOfIterationsKeyPress(const QString& typed);

  // Empties every data row and shrinks the grid back to its rows at rest.
  void ClearGrid();
  void SetHeader(std::initializer_list<QString> texts);
  // Row 1 is the first data row; the grid grows to hold `row`, which is
  // scrolled into view. A text too wide for its column gets a tool tip
  // showing it whole.
  void SetRow(int row, std::initializer_list<QString> texts);
  // Looks `query`'s text up with `lookup` into `answer`; a failed call
  // shows itself once the pointer is back.
  void Lookup(QString (*lookup)(const QString&, TError&), const QLineEdit* query, QLineEdit* answer);

  QLineEdit* url_;
  QLineEdit* ip_;
  QToolButton* get_ip_address_;
  QToolButton* get_domain_name_;
  QLineEdit* number_of_iterations_;
  QPushButton* ping_go_;
  QCheckBox* resolve_ip_name_;
  QCheckBox* stop_after_;
  QLineEdit* max_number_of_hops_;
  QPushButton* route_go_;
  QTableWidget* route_grid_;
};

#endif  // QUORVEL_APP_ROUTE_ROUTE_FORM_H_
