#pragma once
// Environment variables the toolkit reads. They are set before GTK or WebKit
// start a thread of their own: setenv while another thread reads the
// environment is undefined behaviour.

namespace vorpel::toolkit {

// Called once, before the toolkit is initialised.
void prepare_process_environment();

}  // namespace vorpel::toolkit
