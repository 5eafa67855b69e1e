'use strict';
// The sign-in page: the cursor waits in the first empty box.
document.addEventListener('DOMContentLoaded', () => {
  const user = document.getElementById('user');
  const password = document.getElementById('password');
  (user.value ? password : user).focus();
});
