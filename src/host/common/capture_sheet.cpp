// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/capture_sheet.h"

#include <utility>

namespace host {

// Gathers frames into a contact sheet and writes it at the end unless the capture failed; Frame
// uses the sheet unchecked, so Open comes first.
CaptureSheet::CaptureSheet(std::string path) : path_(std::move(path)) {}

bool CaptureSheet::Open() {
  sheet_ = std::make_unique<ContactSheet>();
  return true;
}

void CaptureSheet::Finish(CaptureEnding ending) {
  std::string error;
  if (sheet_ && ending != CaptureEnding::Failed && !sheet_->Write(path_, error)) Context().Fail(error);
  sheet_.reset();
}

}  // namespace host
