// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_output.h"

#include "cli/exit_codes.h"

namespace vmd::cli {

int Fail(std::ostream& err, const Failure& failure) {
  err << "vmd220ctl: " << failure.message << '\n';
  return failure.exitCode;
}

int CheckOutput(std::ostream& out, std::ostream& err, const Environment& env) {
  // A stream still in a good state means every write so far succeeded.
  if (out) return kExitOk;
  // A reader that is gone ends the command with kExitIo but no message.
  if (env.outputClosed && env.outputClosed()) return kExitIo;
  return Fail(err, {kExitIo, "cannot write the output"});
}

records::RecordWriter WriterFor(const Options& options, std::ostream& out, records::Schema schema,
                                bool flushEach) {
  records::RecordWriter writer(out, options.format, schema, flushEach);
  // When appending, the writer goes on with the CSV table already in the file.
  if (options.appending) writer.ContinueStream();
  return writer;
}

}  // namespace vmd::cli
