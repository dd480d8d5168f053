// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the programs say of their link to the driver: why there is no driver to talk to, why the
// one talked to was lost, or that it does not answer. One line (two for a driver that cannot be
// opened: the hint of permission_hint.h), no final newline; device texts made harmless.

#include <string>

#include "link/link_records.h"

namespace vmd::records {

std::string LinkProblemText(const LinkProblem& problem);

// A path or another device text in single quotes, made harmless for a terminal.
std::string Quoted(const std::string& text);

}  // namespace vmd::records
