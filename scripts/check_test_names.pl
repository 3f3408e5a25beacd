#!/usr/bin/env perl
# Test names have one style: suites and tests in PascalCase (a DISABLED_
# prefix aside), so a filter written from a test's name is found, and the
# names read alike in the test list and in the CI's failures.
# Exits non-zero and lists the offending lines when one does not.
use strict;
use warnings;
use File::Find;
use FindBin;

chdir "$FindBin::Bin/..";
my @files;
find(sub { push @files, $File::Find::name if /\.(cpp|h)$/ }, 'tests');
my $bad = 0;
for my $file (sort @files) {
	open my $in, '<', $file or die "check_test_names: $file: $!\n";
	while (my $line = <$in>) {
		next unless $line =~ /^\s*(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*(\w+)\s*,\s*(\w+)\s*\)/;
		my @names = ($1, $2);
		s/^DISABLED_// for @names;
		next unless grep { !/^[A-Z][A-Za-z0-9]*$/ } @names;
		print "$file:$.: $line";
		$bad = 1;
	}
}
if ($bad) {
	print STDERR "check_test_names: the tests above are not named in PascalCase (SuiteName, WhatItShows)\n";
	exit 1;
}
