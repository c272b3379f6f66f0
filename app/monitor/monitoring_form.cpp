#include "monitoring_form.h"

#include "engine_binding.h"

TMonitoringForm::TMonitoringForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MonitoringForm"));
  resize(764, 403);
}

void TMonitoringForm::OpenDataFile(const QString& path) {
  TError error;
  engine::load_file(path, error);
  data_store_name_ = error.IsOk() ? path : QString();
  error.Report();
}

void TMonitoringForm::RefreshView() {}

void TMonitoringForm::SetRunningArrangement() {}

void TMonitoringForm::SetIdleArrangement() {}

void TMonitoringForm::DisableDataButtons() {}
