// SPDX-License-Identifier: GPL-3.0-or-later
// The capture's --sheet: a contact sheet, one labelled frame per script
// entry (contact_sheet.h), written when the capture did not fail.
#pragma once

#include <memory>
#include <string>

#include "host/common/capture_session.h"
#include "host/common/contact_sheet.h"

namespace host {

class CaptureSheet : public RgbPictureOutput {
 public:
  explicit CaptureSheet(std::string path);

  bool Open() override;
  void Frame(const machine::VgaFrame& frame) override { sheet_->Frame(frame); }
  void Finish(CaptureEnding ending) override;

 private:
  std::string path_;
  std::unique_ptr<ContactSheet> sheet_;
};

}  // namespace host
