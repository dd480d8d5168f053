// SPDX-License-Identifier: GPL-3.0-or-later
// The event list's model follows the log as events come and the oldest go, and stays a consistent
// model for the view all the while (Qt's model tester checks every change it announces).
#include "trends/window/event_table_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vmd::trends {
namespace {

QString EventAt(const EventTableModel& model, int row) {
  return model.index(row, EventTableModel::kEventColumn).data().toString();
}

TEST(EventTableModelTest, FollowsTheLogAsEventsComeAndTheOldestGo) {
  EventLog log(3);
  EventTableModel model(log, 0);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

  model.Sync();
  EXPECT_EQ(model.rowCount(), 0);
  log.AddLink(0, EventKind::Link, "e0");
  log.AddLink(1, EventKind::Link, "e1");
  model.Sync();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(EventAt(model, 0), QStringLiteral("e0"));
  EXPECT_EQ(inserted.count(), 1);

  for (int i = 2; i < 5; ++i) log.AddLink(i, EventKind::Link, "e" + std::to_string(i));
  model.Sync();
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(EventAt(model, 0), QStringLiteral("e2"));
  EXPECT_EQ(EventAt(model, 2), QStringLiteral("e4"));
  EXPECT_EQ(removed.count(), 1) << "the two oldest in one step";

  // More new events than the log keeps between two looks: all rows change.
  for (int i = 5; i < 12; ++i) log.AddLink(i, EventKind::Link, "e" + std::to_string(i));
  model.Sync();
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(EventAt(model, 0), QStringLiteral("e9"));
  EXPECT_EQ(EventAt(model, 2), QStringLiteral("e11"));
  model.Sync();  // nothing new: nothing announced
  EXPECT_EQ(inserted.count(), 3);
}

TEST(EventTableModelTest, ErrorsStandOutInRed) {
  EventLog log;
  EventTableModel model(log, 0);
  TDriverStatus fault;
  fault.errorCode = 1;
  log.AddStatus(0, TDriverStatus{});
  log.AddStatus(40, fault);
  model.Sync();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(1, EventTableModel::kKindColumn).data().toString(),
            QStringLiteral("error"));
  EXPECT_EQ(model.index(1, EventTableModel::kEventColumn)
                .data(Qt::ForegroundRole)
                .value<QBrush>()
                .color(),
            QColor(200, 0, 0));
  EXPECT_FALSE(model.index(0, EventTableModel::kEventColumn).data(Qt::ForegroundRole).isValid());
}

}  // namespace
}  // namespace vmd::trends
