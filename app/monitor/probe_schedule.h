// TProbeSchedule: "Web Site Monitoring", the dialog that sets how often each
// site is tested and how many minutes to wait between tests.
//
// Created once at start and reused; its fields keep the texts last typed,
// while Iterations() and Minutes() change only when "Begin" accepts them.
// "Begin" with a field that is not a whole number shows the standard
// invalid-integer message and leaves the dialog open. Text pasted into the
// minutes field passes its key rule character by character.
//
// Thread safety: user-interface thread only.
#ifndef QUORVEL_APP_MONITOR_PROBE_SCHEDULE_H_
#define QUORVEL_APP_MONITOR_PROBE_SCHEDULE_H_

#include <QDialog>

class QLineEdit;

class TProbeSchedule : public QDialog {
  Q_OBJECT

 public:
  explicit TProbeSchedule(QWidget* parent = nullptr);
  ~TProbeSchedule() override;

  int Iterations() const { return iterations_; }
  int Minutes() const { return minutes_; }

 protected:
  // Opens centred on the screen.
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void OKBtnClick();

 private:
  void FormCreate();
  // Decides on one key typed into edtMinutes; true when it is discarded.
  bool edtMinutesKeyPress(QChar key);

  QLineEdit* edtIterations_;
  QLineEdit* edtMinutes_;
  int iterations_ = 0;
  int minutes_ = 0;
};

// Set while the schedule dialog exists.
extern TProbeSchedule* ProbeSchedule;

#endif  // QUORVEL_APP_MONITOR_PROBE_SCHEDULE_H_
