.PHONY: test deps demo clean

# JOBS, the parallel jobs of the builds and tests (default: the machine's cores), is a positive whole
# number; anything else is refused before anything runs.
ifneq ($(strip $(JOBS)),)
jobs_not_digits := $(JOBS)
$(foreach d,0 1 2 3 4 5 6 7 8 9,$(eval jobs_not_digits := $(subst $(d),,$(jobs_not_digits))))
ifneq ($(or $(filter-out 1,$(words $(JOBS))),$(jobs_not_digits),$(if $(subst 0,,$(JOBS)),,0)),)
$(error JOBS="$(JOBS)" is not a positive whole number (the parallel jobs, e.g. JOBS=4))
endif
override JOBS := $(strip $(JOBS))
export JOBS
endif

# Runs every test: native, AddressSanitizer+UBSan, ThreadSanitizer, wine64; builds and checks win32.
test: deps
	scripts/test-all.sh

deps:
	scripts/install-deps.sh

# Builds the VST3 and VST2 plug-ins and the project's hosts for both (linux preset); renders the bundled
# drum loop through the VST3 plug-in with four presets and prints what each did to the attacks and
# tails of the drum hits, what its output stage alone did, and each render's peak; renders the same
# through the VST2 library in single and double precision and checks that each equals the VST3 render
# bit for bit; then writes pictures of the editor after the loop has played through it and says what
# they show. The files go to build/linux/demo/. It installs only what it needs (not the cross
# compilers and wine of the tests).
demo:
	scripts/install-deps.sh demo
	@echo "building the plug-ins and the hosts (linux preset; the first build takes some minutes)..."
	@cmake --preset linux >/dev/null
	@: >build/linux/demo-build.log
	@tools/demo/build.sh linux build/linux/demo-build.log quiltra_vst3 vst3host dynamics quiltra_vst2 vst2host
	@tools/demo/demo.sh build/linux
	@echo
	@echo "building the program that draws the editor off-screen..."
	@tools/demo/build.sh linux build/linux/demo-build.log quiltra_editorshot
	@tools/demo/editor.sh build/linux

clean:
	rm -rf build
